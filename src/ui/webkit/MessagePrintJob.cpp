/*
 * Drives a print from loading the document to deleting the job. start() puts the job in the
 * process-wide list and loads the document, and the first of load finished, load failed or
 * time-out calls print(). That builds the print operation, whose "failed" signal sets a flag and
 * whose "finished" signal passes the outcome to finish(). A cancelled dialog goes to finish()
 * directly. finish() takes the job off the list, schedules its deletion and then tells the caller.
 */
#include "ui/webkit/MessagePrintJob.h"

#include "base/FileNames.h"
#include "base/DownloadsFolder.h"
#include "base/Log.h"

#include <glibmm/main.h>

#include <algorithm>
#include <vector>

namespace nalvo::render {

namespace {

// Owns the running jobs. The list is a function-local static, so it is created on first use.
std::vector<std::unique_ptr<MessagePrintJob>>& activeJobs() {
    static std::vector<std::unique_ptr<MessagePrintJob>> jobs;
    return jobs;
}

}  // namespace

void MessagePrintJob::start(WebViewFactory& factory, std::string document, std::string title, Output output,
                            Gtk::Window* window, bool allowsInsecureContent, bool blocksTrackers,
                            std::function<void(bool)> finished, std::chrono::milliseconds loadTimeout) {
    std::unique_ptr<MessagePrintJob> job(new MessagePrintJob(factory, std::move(title), std::move(output), window));
    MessagePrintJob* self = job.get();
    self->finished_ = std::move(finished);
    self->view_->imageHandler().allowsInsecureContent = allowsInsecureContent;
    gtk_widget_set_size_request(self->view_->widget(), 760, 1000);
    // These slots hold a bare pointer to the job. They stay valid because the destructor
    // disconnects both load signals and the time-out.
    self->loadFinished_ = self->view_->signalLoadFinished().connect([self] { self->print(); });
    self->loadFailed_ = self->view_->signalLoadFailed().connect([self] { self->print(); });
    self->timeout_ = Glib::signal_timeout().connect(
        [self] {
            self->print();
            return false;
        },
        static_cast<unsigned>(loadTimeout.count()));
    self->view_->imageHandler().blocksTrackers = blocksTrackers;
    // Listed before loading begins: finish() ignores a job it can't find here, so the caller would
    // never hear of its end.
    activeJobs().push_back(std::move(job));
    self->view_->loadDocument(std::move(document));
}

std::size_t MessagePrintJob::activeJobCount() {
    return activeJobs().size();
}

MessagePrintJob::MessagePrintJob(WebViewFactory& factory, std::string title, Output output, Gtk::Window* window)
    : view_(factory.create(WebViewPurpose::print)), title_(std::move(title)), output_(std::move(output)) {
    if (window) {
        window_ = window->gobj();
        // GLib sets window_ to null if the window is destroyed first, and the dialog then opens
        // without a parent.
        g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    }
}

MessagePrintJob::~MessagePrintJob() {
    timeout_.disconnect();
    loadFinished_.disconnect();
    loadFailed_.disconnect();
    // The weak pointer is the address of a member, so it must be withdrawn before that memory
    // goes.
    if (window_) g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    if (operation_) {
        // Both signal handlers were connected with this job as data, so one call removes them. An
        // operation still referenced elsewhere then can't call into a deleted job.
        g_signal_handlers_disconnect_by_data(operation_, this);
        g_object_unref(operation_);
    }
}

void MessagePrintJob::print() {
    // More than one trigger can fire, such as a load that ends after the time-out; only the first
    // one prints.
    if (didStart_) return;
    didStart_ = true;
    timeout_.disconnect();

    GtkPageSetup* setup = gtk_page_setup_new();
    // Margins are in points, 72 to the inch: 36 points leave half an inch on each side.
    gtk_page_setup_set_top_margin(setup, pageMarginPoints, GTK_UNIT_POINTS);
    gtk_page_setup_set_bottom_margin(setup, pageMarginPoints, GTK_UNIT_POINTS);
    gtk_page_setup_set_left_margin(setup, pageMarginPoints, GTK_UNIT_POINTS);
    gtk_page_setup_set_right_margin(setup, pageMarginPoints, GTK_UNIT_POINTS);
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set(settings, "job-name", title_.c_str());
    // "Print to File" in the dialog proposes the message's name in the Downloads
    // folder, not "output" in the program's working folder.
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_DIR, downloadsFolder().c_str());
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME,
                           safeFileNameComponent(title_, "Message").c_str());
    if (output_.pdfFile) {
        gchar* uri = g_filename_to_uri(output_.pdfFile->c_str(), nullptr, nullptr);
        gtk_print_settings_set_printer(settings, "Print to File");
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri ? uri : "");
        g_free(uri);
    }

    operation_ = webkit_print_operation_new(view_->webView());
    webkit_print_operation_set_page_setup(operation_, setup);
    webkit_print_operation_set_print_settings(operation_, settings);
    // The operation holds its own references to the setup and the settings, so the local ones are
    // dropped.
    g_object_unref(setup);
    g_object_unref(settings);
    g_signal_connect(operation_, "finished", G_CALLBACK(&MessagePrintJob::onFinished), this);
    g_signal_connect(operation_, "failed", G_CALLBACK(&MessagePrintJob::onFailed), this);

    if (output_.pdfFile) {
        webkit_print_operation_print(operation_);  // silently, with the settings above
        return;
    }
    const auto response = webkit_print_operation_run_dialog(operation_, window_);
    // Cancelling starts no print, so the job is ended here. Nothing may use the job's members
    // after this call without regard to its pending deletion.
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) finish(false);
}

void MessagePrintJob::onFinished(WebKitPrintOperation*, gpointer data) {
    auto* self = static_cast<MessagePrintJob*>(data);
    // "failed" comes before "finished" when the print did not succeed.
    self->finish(!self->failed_);
}

void MessagePrintJob::onFailed(WebKitPrintOperation*, GError* error, gpointer data) {
    log::error("print", std::string("Printing failed: ") + (error ? error->message : "unknown error"));
    // Only recorded here; the job ends when "finished" arrives.
    static_cast<MessagePrintJob*>(data)->failed_ = true;
}

void MessagePrintJob::finish(bool success) {
    // Moved out first, so the callback no longer depends on the job. It runs last, when
    // activeJobCount() has already stopped counting this job.
    auto finished = std::move(finished_);
    auto& jobs = activeJobs();
    auto it = std::find_if(jobs.begin(), jobs.end(), [this](const auto& job) { return job.get() == this; });
    if (it == jobs.end()) return;
    // Released on the next turn: this may run inside the operation's own signal.
    auto* released = it->release();
    // release() left an empty pointer in the slot, so erasing it doesn't delete the job.
    jobs.erase(it);
    Glib::signal_idle().connect_once([released] { delete released; });
    if (finished) finished(success);
}

}  // namespace nalvo::render
