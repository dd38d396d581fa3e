/*
 * Relays the current service's picture changes to the views over one connection, cut before the
 * service is replaced or this object dies.
 */
#include "state/SenderPictures.h"

#include "people/SenderAvatarService.h"

namespace nalvo::state {

SenderPictures::~SenderPictures() { relay_.disconnect(); }

void SenderPictures::setService(people::SenderAvatarService* service) {
    relay_.disconnect();
    service_ = service;
    if (service_) relay_ = service_->signalAvatarsDidChange.connect([this] { signalChanged.emit(); });
    signalChanged.emit();
}

}  // namespace nalvo::state
