// The least of the accounts, labels and notifications that the sync
// operations call; the areas that own them build them out here.

#include "state/AppState.h"

#include "base/Log.h"
#include "model/TextUtilities.h"
#include "store/MessageFilter.h"

#include <algorithm>

namespace nalvo::state {

std::vector<model::MailAccount> AccountList::signedInAccounts() const {
    std::vector<model::MailAccount> signedIn;
    for (const auto& account : accounts.get())
        if (!accountIDsNeedingSignIn.get().contains(account.id)) signedIn.push_back(account);
    return signedIn;
}
std::optional<model::MailAccount> AccountList::accountWithID(const UUID& accountID) const {
    for (const auto& account : accounts.get())
        if (account.id == accountID) return account;
    return std::nullopt;
}
}  // namespace nalvo::state
