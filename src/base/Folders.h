#pragma once

#include <filesystem>

namespace nalvo {

// Where Nalvo keeps its files. The program uses standard() (XDG); tests build one
// over a temporary root so nothing touches the user's folders.
struct Folders {
    std::filesystem::path applicationSupport;  // database, account pictures
    std::filesystem::path caches;              // remote images, site icons
    std::filesystem::path temporary;           // private per-user folder (0700)
    std::filesystem::path config;              // preferences file

    // $XDG_DATA_HOME/Nalvo, $XDG_CACHE_HOME/Nalvo, $XDG_CONFIG_HOME/Nalvo, and
    // $XDG_RUNTIME_DIR/Nalvo or <tmp>/Nalvo-<uid> for temporary files.
    static Folders standard();
    // All four under one root (tests).
    static Folders under(const std::filesystem::path& root);

    std::filesystem::path databaseFile() const { return applicationSupport / "nalvo.sqlite"; }
    std::filesystem::path preferencesFile() const { return config / "preferences.json"; }

    // Creates the folder if needed; the temporary one is made private (mode 0700)
    // and refused when another user owns it. Throws std::filesystem::filesystem_error.
    static void ensureExists(const std::filesystem::path& folder);
    void ensurePrivateTemporary() const;
    // Creates every missing folder from below `base` down to `folder` with mode 0700.
    // A folder that already exists must be a real folder of ours (a link is refused,
    // never followed) and is made 0700. `base` itself is taken as it is. Throws
    // std::filesystem::filesystem_error.
    static void makePrivateFolders(const std::filesystem::path& base, const std::filesystem::path& folder);
};

}  // namespace nalvo
