/* The yardstick of the first-frame benchmark: a bare libadwaita window of the main window's
 * size (a header bar over a label), in a C program that links libadwaita and nothing else,
 * so its start-up is what any libadwaita program pays. Prints milliseconds from main() to
 * the first painted frame.
 *
 *   nalvo-bench-adwaita-window [--stop-at-frame]
 *
 * --stop-at-frame ends the process at the first frame, as nalvo-bench-ui does. */

#include <adwaita.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

static gint64 started;
static gboolean stopsAtFrame;

static void afterPaint(GdkFrameClock* clock, gpointer data) {
    printf("first frame after %.1f ms, 0 rows\n", (double)(g_get_monotonic_time() - started) / 1000.0);
    fflush(stdout);
    if (stopsAtFrame) _exit(0);
    g_signal_handlers_disconnect_by_data(clock, data);
    g_application_quit(G_APPLICATION(data));
}

static void onRealize(GtkWidget* window, gpointer application) {
    g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(afterPaint), application);
}

static void onActivate(GApplication* application, gpointer unused) {
    (void)unused;
    GtkWidget* window = adw_application_window_new(GTK_APPLICATION(application));
    gtk_window_set_title(GTK_WINDOW(window), "Nalvo");
    gtk_window_set_default_size(GTK_WINDOW(window), 960, 640);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(box), adw_header_bar_new());
    GtkWidget* label = gtk_label_new("Nalvo");
    gtk_widget_set_vexpand(label, TRUE);
    gtk_box_append(GTK_BOX(box), label);
    adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), box);
    g_signal_connect(window, "realize", G_CALLBACK(onRealize), application);
    gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char* argv[]) {
    started = g_get_monotonic_time();
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--stop-at-frame") == 0) stopsAtFrame = TRUE;
    AdwApplication* application = adw_application_new("com.orvendalim.NalvoBench.Adwaita", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(application, "activate", G_CALLBACK(onActivate), NULL);
    char* args[] = {argv[0], NULL};
    const int status = g_application_run(G_APPLICATION(application), 1, args);
    g_object_unref(application);
    return status;
}
