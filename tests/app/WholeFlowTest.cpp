#include "app/ShellFixture.h"

#include "support/MailboxGenerator.h"

#include <adwaita.h>

namespace nalvo::app::testing {
namespace {

using test::ui::runApplication;
using test::ui::waitUntil;

class WholeFlow : public ShellFixture {};

// Sign in through the stand-in sign-in (its browser answers at once), the first
// sync against the stand-in Gmail, and the account and its mail in the state
// object and the main window.
TEST_F(WholeFlow, SignsInSyncsAndShowsTheAccount) {
    test::MailboxGeneratorOptions options;
    options.messageCount = 60;
    options.inboxPercent = 60;
    test::MailboxGenerator(7).populate(gmail.model(), options);
    makeApp();

    std::vector<model::MailAccount> accounts;
    std::size_t threads = 0;
    std::string pageTitle;
    std::optional<std::string> status;
    bool tokensStored = false;
    const int status_ = runApplication(app, [&] {
        ASSERT_TRUE(waitUntil([&] { return state().hasLoadedAccounts.get(); }));
        ASSERT_TRUE(app->mainWindow()->activate_action("app.add-account"));
        ASSERT_TRUE(waitUntil(
            [&] { return !state().accounts.get().empty() && !state().isSyncing.get(); }, std::chrono::seconds(30)));
        accounts = state().accounts.get();
        threads = state().threads.get().size();
        status = state().statusMessage.get();
        tokensStored = tokens->loadTokens(accounts.front().id).has_value();

        auto* page = test::ui::findByName(*app->mainWindow(), "main-status-page");
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(waitUntil([&] {
            const char* title = adw_status_page_get_title(ADW_STATUS_PAGE(page->gobj()));
            return title && std::string(title) == "ada@example.com";
        }));
        pageTitle = adw_status_page_get_title(ADW_STATUS_PAGE(page->gobj()));
        waitUntil([] { return false; }, std::chrono::milliseconds(200));  // let it paint
        EXPECT_FALSE(test::ui::saveScreenshot(*app->mainWindow(), "main-window-signed-in").empty());
        app->quit();
    });

    EXPECT_EQ(status_, 0);
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts.front().email, "ada@example.com");
    EXPECT_TRUE(accounts.front().lastSyncAt.has_value());
    EXPECT_TRUE(tokensStored);
    EXPECT_GT(threads, 0u);
    EXPECT_EQ(status, "Connected ada@example.com");
    EXPECT_EQ(pageTitle, "ada@example.com");
    // The sign-in went through the browser step and the token endpoint.
    EXPECT_EQ(oauth.openedURLs().size(), 1u);
    EXPECT_GE(gmail.requestCount("GET", "/messages"), 1u);
}

}  // namespace
}  // namespace nalvo::app::testing
