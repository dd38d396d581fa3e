#include "ui/list/ThreadListItem.h"

namespace nalvo::list {

ThreadListItem::ThreadListItem(model::MailThread thread) : Glib::ObjectBase(typeid(ThreadListItem)), thread_(std::move(thread)) {}

Glib::RefPtr<ThreadListItem> ThreadListItem::create(model::MailThread thread) {
    return Glib::make_refptr_for_instance<ThreadListItem>(new ThreadListItem(std::move(thread)));
}

void ThreadListItem::replace(model::MailThread thread) {
    if (thread == thread_) return;
    thread_ = std::move(thread);
    changed_.emit();
}

}  // namespace nalvo::list
