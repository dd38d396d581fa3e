/*
 * Holds the decisions and page scripts behind a message body view, apart from the view itself. The
 * height script posts the page's content height and nextBodyHeight turns such a number into a new
 * view height or none. The folding script hides a trailing quote, decideLinkClick sorts clicked
 * links by scheme, and the filter rules block direct network and file loads. The functions keep no
 * state between calls; the scripts keep theirs in the page.
 */
#include "render/BodyViewRules.h"

#include "render/TrackerBlocking.h"
#include "render/URLParts.h"

#include <algorithm>

namespace nalvo::render {

// The allowance doubles as slack, so small changes do not resize the view. At zoom 1 and a height
// of 108, content of 108 still fits and gives none. Content of 109 gives 117, and content of 99
// gives 107, because that is more than half a pixel below 108.
std::optional<double> nextBodyHeight(double currentHeight, double reported, double zoom) {
    // Written as a negated comparison so that NaN is turned away together with zero and negative
    // heights.
    if (!(reported > 0)) return std::nullopt;
    const double scaled = reported * (zoom > 0 ? zoom : 1);
    const double target = std::clamp(scaled + bodyHeightAllowance, smallestBodyHeight, largestBodyHeight);
    if (scaled > currentHeight + 0.5 || target < currentHeight - 0.5) {
        // At a limit the target can equal the current height although the content does not fit:
        // content of 40000 in a view of 30000 gives 30000 again, and no change is reported.
        if (target == currentHeight) return std::nullopt;
        return target;
    }
    return std::nullopt;
}

LinkDecision decideLinkClick(std::string_view url, bool blocksTrackers) {
    auto parts = URLParts::split(url);
    // An empty decision means ignore with no URL, the default of LinkDecision.
    if (!parts) return {};
    const std::string scheme = parts->lowercaseScheme();
    if (scheme == "http" || scheme == "https") {
        // A web URL without a host leads nowhere, so it is ignored like an unknown scheme.
        if (parts->host.empty()) return {};
        return {LinkAction::openInBrowser, blocksTrackers ? removeTrackingParameters(url) : std::string(url)};
    }
    if (scheme == "mailto") return {LinkAction::compose, std::string(url)};
    return {};
}

// The script appends an empty marker div to the body and measures down to it, adding the body's
// bottom padding and margin. It posts a height only when it differs from the last one posted;
// nalvoReportHeight clears that memory, so the same height is sent again on request. The load
// listener on the document uses the capture phase because load events of images do not bubble.
const std::string& heightReporterScript() {
    static const std::string script = R"JS((function () {
  var last = 0;
  var marker = null;
  function number(value) { var n = parseFloat(value); return isNaN(n) ? 0 : n; }
  function contentHeight() {
    var body = document.body;
    if (!body) return 0;
    // In quirks mode the body's scroll height is never below the view's own height,
    // so a view that grew would never shrink again: there the end marker decides.
    var quirks = document.compatMode === 'BackCompat';
    var height = quirks && marker ? 0 : body.scrollHeight;
    if (marker) {
      var style = window.getComputedStyle(body);
      var bottom = Math.ceil(marker.getBoundingClientRect().top + window.scrollY +
                             number(style.paddingBottom) + number(style.marginBottom));
      height = Math.max(height, bottom);
    }
    return height;
  }
  function report() {
    var height = contentHeight();
    if (height > 0 && height !== last) {
      last = height;
      window.webkit.messageHandlers.nalvoBodyHeight.postMessage(height);
    }
  }
  if (document.body) {
    marker = document.createElement('div');
    marker.setAttribute('aria-hidden', 'true');
    marker.setAttribute('style', 'display:flow-root;clear:both;height:0;margin:0;padding:0;border:0;');
    document.body.appendChild(marker);
  }
  window.nalvoReportHeight = function () { last = 0; report(); };
  report();
  if (document.body && window.ResizeObserver) new ResizeObserver(report).observe(document.body);
  // A quirks-mode body fills the view, so its box need not change when a narrower
  // view wraps the text: the view's own resize asks too.
  window.addEventListener('resize', report);
  window.addEventListener('load', report);
  document.addEventListener('load', report, true);
})();
)JS";
    return script;
}

// An element with one of the two reply ids wins: it, an HR right before it and all later siblings
// move into one wrapper. Otherwise the last outermost quote is taken, since a match inside another
// match is passed over. For a blockquote, a preceding element with under 300 characters of text
// ending in a colon, such as "Ann wrote:", is folded along with it.
const std::string& quoteFoldingScript() {
    // Nothing is folded when the quote has no text, when text follows it, as with replies written
    // below a quote, or when no text precedes it, which would leave the message looking empty.
    // Each click posts true when the quote becomes visible and false when it is hidden.
    static const std::string script = R"JS((function () {
  var body = document.body;
  if (!body) return;
  function stripped(text) { return (text || '').replace(/\s/g, ''); }
  function hasText(element) { return stripped(element.textContent).length > 0; }
  function textAfter(element) {
    if (!body.lastChild) return false;
    var range = document.createRange();
    range.setStartAfter(element);
    range.setEndAfter(body.lastChild);
    return stripped(range.toString()).length > 0;
  }
  function textBefore(element) {
    if (!body.firstChild) return false;
    var range = document.createRange();
    range.setStartBefore(body.firstChild);
    range.setEndBefore(element);
    return stripped(range.toString()).length > 0;
  }
  var target = null;
  var reply = document.getElementById('appendonsend') || document.getElementById('divRplyFwdMsg');
  if (reply && reply.parentNode) {
    var start = reply;
    var previous = reply.previousElementSibling;
    if (previous && previous.tagName === 'HR') start = previous;
    var wrapper = document.createElement('div');
    start.parentNode.insertBefore(wrapper, start);
    while (wrapper.nextSibling) wrapper.appendChild(wrapper.nextSibling);
    target = wrapper;
  } else {
    var selector = 'div.gmail_quote, blockquote.gmail_quote, blockquote[type="cite"], div.yahoo_quoted';
    var matches = body.querySelectorAll(selector);
    for (var i = 0; i < matches.length; i++) {
      var parent = matches[i].parentElement;
      if (!parent || !parent.closest(selector)) target = matches[i];
    }
    if (target && target.tagName === 'BLOCKQUOTE') {
      var before = target.previousElementSibling;
      if (before && hasText(before)) {
        var text = before.textContent.trim();
        if (/:\s*$/.test(text) && text.length < 300) {
          var group = document.createElement('div');
          before.parentNode.insertBefore(group, before);
          group.appendChild(before);
          group.appendChild(target);
          target = group;
        }
      }
    }
  }
  if (!target || !hasText(target) || textAfter(target) || !textBefore(target)) return;
  var style = document.createElement('style');
  style.textContent = '.nalvo-quote-toggle{display:inline-block;margin:8px 0;padding:0 8px;' +
    'border-radius:6px;background:rgba(128,128,128,0.22);color:inherit;font:12px/16px -apple-system,sans-serif;' +
    'letter-spacing:1px;cursor:pointer;user-select:none;-webkit-user-select:none}' +
    '.nalvo-quote-toggle:hover{background:rgba(128,128,128,0.34)}';
  (document.head || document.documentElement).appendChild(style);
  var toggle = document.createElement('div');
  toggle.className = 'nalvo-quote-toggle';
  toggle.textContent = '\u2022\u2022\u2022';
  toggle.title = 'Show trimmed content';
  target.parentNode.insertBefore(toggle, target);
  target.style.display = 'none';
  toggle.addEventListener('click', function () {
    var shown = target.style.display === 'none';
    if (shown) {
      target.style.display = '';
      toggle.title = 'Hide trimmed content';
    } else {
      target.style.display = 'none';
      toggle.title = 'Show trimmed content';
    }
    var handler = window.webkit.messageHandlers.nalvoQuoteToggle;
    if (handler) handler.postMessage(shown);
  });
})();
)JS";
    return script;
}

const std::string& contentFilterRules() {
    // One rule per scheme: the filter's regular expressions reject alternation.
    static const std::string rules =
        R"([{"trigger":{"url-filter":"^https?://"},"action":{"type":"block"}},)"
        R"({"trigger":{"url-filter":"^wss?://"},"action":{"type":"block"}},)"
        R"({"trigger":{"url-filter":"^ftp://"},"action":{"type":"block"}},)"
        R"({"trigger":{"url-filter":"^file:"},"action":{"type":"block"}}])";
    return rules;
}

}  // namespace nalvo::render
