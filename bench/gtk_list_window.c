/* A GTK window with what a player's first window shows at the least: a menu
 * bar of three menus and a list of one row (a song's title, artist and
 * length) in a scrolled tree view. The desktop start benchmark's second
 * floor, beside the empty window: what the toolkit's own widgets cost to map
 * and keep, so that the player's share above the toolkit can be told apart. */
#include "gtk_list_window.h"

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    show_list_window("list", "Tone", "", "3:00");
    gtk_main();
    return 0;
}
