/* The companion a class-object stand-in needs from its own folder. */
__attribute__((visibility("default"))) int com_stub_companion_value(void) {
    return 7;
}
