#pragma once

#include "base/Instant.h"
#include "model/MailThread.h"
#include "ui/list/TextLine.h"
#include "viewrules/list/RowContent.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <glibmm/object.h>
#include <glibmm/refptr.h>
#include <sigc++/signal.h>

namespace nalvo::list {

// One conversation of the list model: a value snapshot under a stable id (the
// thread's id). A changed value is replaced in place and announced, so the row
// bound to it redraws without the model changing shape.
class ThreadListItem : public Glib::Object {
public:
    static Glib::RefPtr<ThreadListItem> create(model::MailThread thread);

    const model::MailThread& thread() const { return thread_; }
    const std::string& id() const { return thread_.id; }
    // The id of the newest message: the row's selection value.
    const UUID& rowID() const { return thread_.messages.front().id; }

    void replace(model::MailThread thread);

    // What the row shows, worked out once per value and `generation` (the list raises
    // it when accounts or labels change).
    const RowContent& content(std::uint64_t generation, const std::function<RowContent()>& make);
    // The list date text, worked out again when the value changed or a minute passed
    // (it depends on the current day).
    const std::string& listDate(Instant now, const std::function<std::string()>& make);
    void dropListDate() { listDate_.reset(); }
    sigc::signal<void()>& signalChanged() { return changed_; }

    // The part this conversation plays in the list's change animation: its row starts
    // `startOffset` pixels from its place (the place it had before) and slides home,
    // or it enters, fading in.
    struct Motion {
        double startOffset = 0;
        bool entering = false;
        friend bool operator==(const Motion&, const Motion&) = default;
    };
    const Motion& motion() const { return motion_; }
    void setMotion(Motion motion) { motion_ = motion; }

    // The row's texts as shaped for this value, kept so a row bound to it again shapes
    // nothing. Emptied with the content, when the style generation changes and by
    // `dropLayouts`; `fresh` tells that they were empty.
    struct Layouts {
        TextLine participants;
        TextLine subject;
        TextLine snippet;
        std::string accessibleFor;  // the trailing text `accessible` was made with
        std::string accessible;
    };
    Layouts& layouts(std::uint64_t styleGeneration, bool* fresh = nullptr);
    void dropLayouts() { layoutsGeneration_ = 0; }

protected:
    explicit ThreadListItem(model::MailThread thread);

private:
    model::MailThread thread_;
    sigc::signal<void()> changed_;
    Motion motion_;
    std::optional<RowContent> content_;
    Layouts layouts_;
    std::uint64_t layoutsGeneration_ = 0;
    std::uint64_t contentGeneration_ = 0;
    std::optional<std::string> listDate_;
    Instant listDateAt_;
};

}  // namespace nalvo::list
