/* The stubs of calls into other libraries and the entry and exit code run at
   every start. They come before the text, beside the functions a start runs,
   which come first in it: a fault maps the cached pages around the one it
   needs, and at the end of the text those are code the start never runs. */
SECTIONS {
  .init : { KEEP(*(SORT_NONE(.init))) }
  .fini : { KEEP(*(SORT_NONE(.fini))) }
  .plt : { *(.plt) *(.iplt) }
} INSERT BEFORE .text;
