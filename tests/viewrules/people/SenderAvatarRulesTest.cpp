#include "viewrules/people/SenderAvatarRules.h"

#include "people/AvatarText.h"

#include <gtest/gtest.h>

using namespace nalvo::people;

namespace {

TEST(SenderAvatarRulesTest, WhatTheCircleDraws) {
    const std::string email = "ann.lee@example.com";
    const std::optional<std::string> name = "Ann Lee";
    const AvatarInitials own{avatarInitials(email, name), avatarColorName(email)};

    // Pictures off: the address's own initials whatever the service said.
    EXPECT_EQ(avatarDrawing(false, SenderAvatarResult::image("png"), email, name), AvatarDrawing(own));
    EXPECT_EQ(avatarDrawing(true, std::nullopt, email, name), AvatarDrawing(NeutralDisc{}));
    EXPECT_EQ(avatarDrawing(true, SenderAvatarResult::initials("XY", "teal"), email, std::nullopt),
              AvatarDrawing(AvatarInitials{"XY", "teal"}));
    // An answer first made for an asker without the name keeps its colour, takes the name's letters.
    EXPECT_EQ(avatarDrawing(true, SenderAvatarResult::initials("A", "teal"), email, name),
              AvatarDrawing(AvatarInitials{"AL", "teal"}));
    // A picture carries the address's own initials for bytes that turn out to be no picture.
    EXPECT_EQ(avatarDrawing(true, SenderAvatarResult::image("png"), email, name),
              AvatarDrawing(AvatarPicture{"png", own}));
}

TEST(SenderAvatarRulesTest, LoadsAndSizes) {
    EXPECT_EQ(avatarRequestPixels(44), 88);
    EXPECT_EQ(avatarRequestPixels(18), 36);
    EXPECT_EQ(avatarRequestPixels(12.5), 25);
    EXPECT_TRUE(clearsBeforeLoad({"a@b.c", true, 0}));
    EXPECT_FALSE(clearsBeforeLoad({"a@b.c", true, 1}));
    EXPECT_NE((AvatarTaskID{"a@b.c", true, 0}), (AvatarTaskID{"a@b.c", false, 0}));
}

}  // namespace
