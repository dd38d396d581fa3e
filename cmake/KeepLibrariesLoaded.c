/* Linked into the programs of a sanitizer build only.
 *
 * LeakSanitizer names a leak by the library its frames lie in, and the suppressions in
 * tests/lsan.supp match those names. A library that is unloaded before exit leaves
 * frames that belong to no module: GDK, for one, probes a GL driver when the display
 * opens and unloads it when the probe fails, and some drivers keep a small table from
 * their load for good. Keeping every library until the process ends keeps each report
 * attributable, whatever driver or CPU the machine has. */
int dlclose(void *handle);

int dlclose(void *handle)
{
  (void)handle;
  return 0;
}
