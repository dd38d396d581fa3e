#pragma once

#include "model/MailThread.h"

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
    sigc::signal<void()>& signalChanged() { return changed_; }

protected:
    explicit ThreadListItem(model::MailThread thread);

private:
    model::MailThread thread_;
    sigc::signal<void()> changed_;
};

}  // namespace nalvo::list
