// The library's own version word, readable by plug-ins that check what they run against.
extern "C" const char *ZyLibVersionText() { return "4.8.0"; }
