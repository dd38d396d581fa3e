#pragma once

#include "ui/webkit/WebViewFactory.h"

#include <gtkmm/window.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nalvo::render {

// Prints one print document (see makePrintHTML) from a web view that is never shown:
// the document loads, and once it has finished or failed loading (at the latest after
// the load time-out) the print starts, with the print dialog for the printer or
// silently into a PDF file. A job keeps itself alive in a process-wide list until the
// print operation has ended. Main thread only.
class MessagePrintJob {
public:
    struct Output {
        std::optional<std::filesystem::path> pdfFile;  // none: the printer, through the print dialog
        static Output printer() { return {}; }
        static Output pdf(std::filesystem::path file) { return {std::move(file)}; }
    };

    static constexpr std::chrono::milliseconds defaultLoadTimeout{20'000};
    static constexpr double pageMarginPoints = 36;

    // Starts the whole job; the caller keeps no reference. `window` (may be null) is
    // the print dialog's parent and is held weakly. `finished` is told whether the
    // operation succeeded, after it has ended.
    static void start(WebViewFactory& factory, std::string document, std::string title, Output output,
                      Gtk::Window* window, bool allowsInsecureContent, bool blocksTrackers,
                      std::function<void(bool success)> finished = {},
                      std::chrono::milliseconds loadTimeout = defaultLoadTimeout);

    static std::size_t activeJobCount();

    ~MessagePrintJob();
    MessagePrintJob(const MessagePrintJob&) = delete;
    MessagePrintJob& operator=(const MessagePrintJob&) = delete;

private:
    MessagePrintJob(WebViewFactory& factory, std::string title, Output output, Gtk::Window* window);

    void print();
    void finish(bool success);
    static void onFinished(WebKitPrintOperation*, gpointer);
    static void onFailed(WebKitPrintOperation*, GError*, gpointer);

    std::unique_ptr<MessageWebView> view_;
    std::string title_;
    Output output_;
    GtkWindow* window_ = nullptr;  // weak
    sigc::connection timeout_;
    sigc::connection loadFinished_;
    sigc::connection loadFailed_;
    WebKitPrintOperation* operation_ = nullptr;
    bool didStart_ = false;
    bool failed_ = false;
    std::function<void(bool)> finished_;
};

}  // namespace nalvo::render
