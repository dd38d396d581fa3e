#pragma once

#include <sigc++/connection.h>
#include <sigc++/signal.h>

namespace nalvo::people {
class SenderAvatarService;
}

namespace nalvo::state {

// The sender picture service the views ask, handed over by the program. Without
// one (tests that need no pictures) avatars draw initials. Main thread.
class SenderPictures {
public:
    SenderPictures() = default;
    ~SenderPictures();
    SenderPictures(const SenderPictures&) = delete;
    SenderPictures& operator=(const SenderPictures&) = delete;

    // The service must outlive this object or be replaced first.
    void setService(people::SenderAvatarService* service);
    people::SenderAvatarService* service() const { return service_; }

    // A service was set, or it announced that pictures changed.
    sigc::signal<void()> signalChanged;

private:
    people::SenderAvatarService* service_ = nullptr;
    sigc::connection relay_;
};

}  // namespace nalvo::state
