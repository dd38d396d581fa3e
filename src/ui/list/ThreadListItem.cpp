/*
 * Holds one conversation and caches what is derived from it, each cache checked when it is asked
 * for and rebuilt only if stale.
 */
#include "ui/list/ThreadListItem.h"

namespace nalvo::list {

ThreadListItem::ThreadListItem(model::MailThread thread) : Glib::ObjectBase(typeid(ThreadListItem)), thread_(std::move(thread)) {}

Glib::RefPtr<ThreadListItem> ThreadListItem::create(model::MailThread thread) {
    return Glib::make_refptr_for_instance<ThreadListItem>(new ThreadListItem(std::move(thread)));
}

// An equal value announces nothing. Otherwise the caches are emptied before the signal, so its
// handlers already get texts for the new value.
void ThreadListItem::replace(model::MailThread thread) {
    if (thread == thread_) return;
    thread_ = std::move(thread);
    content_.reset();
    layoutsGeneration_ = 0;
    listDate_.reset();
    changed_.emit();
}

const RowContent& ThreadListItem::content(std::uint64_t generation, const std::function<RowContent()>& make) {
    if (!content_ || contentGeneration_ != generation) {
        content_ = make();
        contentGeneration_ = generation;
        // The shaped texts came from the old content; generation 0 marks them as stale.
        layoutsGeneration_ = 0;
    }
    return *content_;
}

ThreadListItem::Layouts& ThreadListItem::layouts(std::uint64_t styleGeneration, bool* fresh) {
    const bool stale = layoutsGeneration_ != styleGeneration;
    if (stale) {
        layouts_ = Layouts{};
        layoutsGeneration_ = styleGeneration;
    }
    if (fresh) *fresh = stale;
    return layouts_;
}

const std::string& ThreadListItem::listDate(Instant now, const std::function<std::string()>& make) {
    // A clock set back also counts as stale. A text made at 12:00:10 is remade from 12:01:10 on.
    if (!listDate_ || now < listDateAt_ || now - listDateAt_ >= std::chrono::minutes(1)) {
        listDate_ = make();
        listDateAt_ = now;
    }
    return *listDate_;
}

}  // namespace nalvo::list
