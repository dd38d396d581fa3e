#include "ui/list/ThreadListItem.h"

namespace nalvo::list {

ThreadListItem::ThreadListItem(model::MailThread thread) : Glib::ObjectBase(typeid(ThreadListItem)), thread_(std::move(thread)) {}

Glib::RefPtr<ThreadListItem> ThreadListItem::create(model::MailThread thread) {
    return Glib::make_refptr_for_instance<ThreadListItem>(new ThreadListItem(std::move(thread)));
}

void ThreadListItem::replace(model::MailThread thread) {
    if (thread == thread_) return;
    thread_ = std::move(thread);
    content_.reset();
    changed_.emit();
}

const RowContent& ThreadListItem::content(std::uint64_t generation, const std::function<RowContent()>& make) {
    if (!content_ || contentGeneration_ != generation) {
        content_ = make();
        contentGeneration_ = generation;
    }
    return *content_;
}

}  // namespace nalvo::list
