#pragma once

#include "viewrules/search/SearchPanelContent.h"

#include <glibmm/object.h>
#include <glibmm/refptr.h>
#include <sigc++/signal.h>

namespace nalvo::ui {

// One line of the panel's list model: a value under the line's stable id. A changed
// value is replaced in place and announced, so the bound row redraws without a splice.
class SearchPanelLineItem : public Glib::Object {
public:
    static Glib::RefPtr<SearchPanelLineItem> create(SearchPanelLine line);

    const SearchPanelLine& line() const { return line_; }
    const std::string& id() const { return line_.id; }
    void replace(SearchPanelLine line);
    sigc::signal<void()>& signalChanged() { return changed_; }

protected:
    explicit SearchPanelLineItem(SearchPanelLine line);

private:
    SearchPanelLine line_;
    sigc::signal<void()> changed_;
};

}  // namespace nalvo::ui
