#!/usr/bin/env bash
# The video window's "Subtitles" popup as a person meets it on a private
# desktop (Xvfb with openbox, the player on the GTK backend), driven from
# outside with xdotool and read with the accessibility reader and
# screenshots:
#   video_subtitles  the subtitle filter's source is chosen as a person does
#                    it: File > Preferences, Tools, the plug-in's page, its
#                    Maintenance tab, "System" in the VSFilter row's menu,
#                    Apply and OK to the restart it asks for; the restarted
#                    player's log names the source. A clip made by ffmpeg
#                    (a still picture, sound, two SubRip streams "English"
#                    and "French" whose cue lasts the whole clip) plays from
#                    a playlist in the pop-up; its context menu's
#                    "Subtitles" popup ends with the streams, named by
#                    their languages "eng" and "fre" (an MP4 keeps no
#                    stream titles) with a separator between them, and
#                    "Configure", none checked; the picture has no caption.
#                    "eng" chosen: the entry is checked, and the pop-up's
#                    lower band changes while the rest of the picture
#                    stays; "fre" chosen: the check moves and the band
#                    changes again, to another text.
#
# Run alone: bash scripts/desktop_journeys_video_subtitles.sh (see
# scripts/desktop_journeys_alone.sh); the helpers come from
# scripts/desktop_blackbox_helpers.sh, the pop-up's from
# scripts/desktop_journeys_video.sh and the Maintenance tab's from
# scripts/desktop_journeys_video_maintenance.sh. Each journey_... function
# prints "PASS name ..." or "FAIL name: what was seen".

vs_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$vs_here/desktop_journeys_video.sh"
. "$vs_here/desktop_journeys_video_maintenance.sh"

# The entries of the pop-up's "Subtitles" popup, opened as a person does:
# a right click in the pop-up, then the pointer on "Subtitles". Prints
# them as the reader's menu command does; the popup stays open.
vs_subtitles_popup() { # POPUP
  local X Y W H
  video_client_rect "$1" || return 1
  xdotool mousemove $((X + W / 2)) $((Y + H / 3)) click 3
  until_true 10 mt_has "*" menu Subtitles || return 1
  mt_click "*" menu Subtitles || return 1
  "${reader[@]}" menu "$player_pid" Subtitles 2> /dev/null
}
# vs_click_entry NAME: clicks the open menu's entry NAME, a plain, check or
# radio item.
vs_click_entry() {
  local role
  for role in "menu item" "check menu item" "radio menu item"; do
    mt_has "*" "$role" "$1" && { mt_click "*" "$role" "$1"; return; }
  done
  return 1
}
# vs_choose POPUP ENTRY: the entry of the "Subtitles" popup clicked; the
# pointer then leaves the pop-up.
vs_choose() {
  local X Y W H
  vs_subtitles_popup "$1" > /dev/null || return 1
  vs_click_entry "$2" || return 1
  until_true 10 bash -c '! "$0" "$1" find_showing "$2" menu Subtitles > /dev/null 2>&1' \
    "${reader[@]}" "$player_pid" "*" || return 1
  video_client_rect "$1" && xdotool mousemove $((X + W + 60)) $((Y + H + 60))
  # The frames already on their way were drawn before the choice.
  sleep 1
}
# The popup menus closed again, as Escape closes them.
vs_close_menus() {
  local open
  open=$(player_popups | grep -c .)
  xdotool key Escape
  wait_for 10 "a menu to close on Escape" eval '[ "$(player_popups | grep -c .)" -lt "$open" ]'
  xdotool key Escape
  until_true 10 bash -c '! "$0" "$1" find_showing "*" menu Subtitles > /dev/null 2>&1' "${reader[@]}" "$player_pid"
}

# vs_shot POPUP NAME: the pop-up's picture once it has held still for half
# a second (the picture is still; a caption just chosen comes with the next
# frames), split into its lower quarter (NAME-band.png) and the rest
# (NAME-rest.png).
vs_shot() {
  local popup=$1 shot=$work/popup-$2.png previous=$work/popup-$2-previous.png size rest band
  import -window "$popup" "$previous" 2> /dev/null || return 1
  for _ in $(seq 20); do
    sleep 0.5
    import -window "$popup" "$shot" 2> /dev/null || return 1
    [ "$(compare -metric AE "$shot" "$previous" null: 2>&1 | cut -d' ' -f1)" = 0 ] && break
    cp "$shot" "$previous"
  done
  size=$(identify -format '%wx%h' "$shot") || return 1
  band=$((${size#*x} / 4))
  rest=$((${size#*x} - band))
  convert "$shot" -crop "${size%x*}x${band}+0+${rest}" +repage "$work/$2-band.png" &&
    convert "$shot" -crop "${size%x*}x${rest}+0+0" +repage "$work/$2-rest.png"
}
# vs_entries_are ENTRIES ENGLISH FRENCH: the popup's entries end with the
# file's two streams, named by their languages (an MP4 keeps no stream
# titles), each enabled, with the marks ENGLISH and FRENCH ("" or a tab and
# "checked"), a separator between them, and "Configure".
vs_entries_are() {
  local tail
  tail=$(tail -n 4 <<< "$1" | paste -sd '|')
  [ "$tail" = "eng$2|-|fre$3|Configure" ]
}
# vs_differing A B: how many pixels of two pictures differ.
vs_differing() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }

journey_video_subtitles() {
  local name=video_subtitles log="$work/zu-subtitles.log" popup entries first old band rest X Y W H
  command -v ffmpeg > /dev/null || { fail_journey $name "ffmpeg is not installed"; return 1; }
  # Still bars, coded without loss, so that pictures taken at different
  # times are the same picture; each stream's one cue is on from 0.5 s to
  # the end.
  printf '1\n00:00:00,500 --> 00:00:40,000\nWWWWWWWW\n\n' > "$work/en.srt"
  printf '1\n00:00:00,500 --> 00:00:40,000\nIIII\n\n' > "$work/fr.srt"
  # An MP4, as the player's decoders take it: the SubRip streams become its
  # text streams.
  ffmpeg -loglevel error -y -f lavfi -i smptebars=size=320x240:rate=25 -f lavfi -i sine=f=1000 \
    -i "$work/en.srt" -i "$work/fr.srt" -t 40 -map 0:v -map 1:a -map 2 -map 3 \
    -c:v libx264 -qp 0 -pix_fmt yuv420p -c:a aac -c:s mov_text \
    -metadata:s:s:0 language=eng -metadata:s:s:0 title=English \
    -metadata:s:s:1 language=fre -metadata:s:s:1 title=French "$music/subs.mp4" ||
    { fail_journey $name "ffmpeg made no clip"; return 1; }
  printf '#EXTM3U\n%s\n' "$music/subs.mp4" > "$music/subs.m3u"
  # The test-only recorder component writes down the playback events.
  flock "$repo/build/release/.end-to-end-build.lock" \
    cmake --build "$repo/build/release" --target tam_playback_recorder > "$work/recorder-build.out" 2>&1 ||
    { fail_journey $name "the recorder component did not build"; return 1; }
  mkdir -p "$profile/user-components-x64/tam_playback_recorder"
  cp "$repo/build/release/bin/tam_playback_recorder.so" "$profile/user-components-x64/tam_playback_recorder/"
  # The settings: the log at debug level, the pop-up shown "always", its
  # seek bar never (it would cover the caption's band).
  printf '{"log":{"path":"%s","core":"debug"},"video":{"popup":{"show":"always","seekbar":{"show":"never"}}}}' \
    "$log" > "$work/subtitles.json"
  exit_player
  start_player /zu_load_config "$work/subtitles.json" || { fail_journey $name "the main window did not appear"; return 1; }
  exit_player

  # The source, chosen on the Maintenance tab; Apply asks for the restart.
  start_player || { fail_journey $name "the main window did not appear at the second start"; return 1; }
  if ! mt_open_maintenance || ! until_true 10 mt_has Preferences "list item" VSFilter; then
    fail_journey $name "no VSFilter row on the Maintenance tab ($(mt_tree Preferences | grep -E 'page tab|list item' | paste -sd ';'))"
    exit_player
    return 1
  fi
  # Its sources are radio items of the row's menu.
  if ! mt_click Preferences "list item" VSFilter || ! xdotool click 3 || ! until_true 5 vs_click_entry System; then
    fail_journey $name "the VSFilter row's menu has no item System ($(mt_tree | grep -E 'menu' | paste -sd ';'))"
    vs_close_menus
    exit_player
    return 1
  fi
  shot subtitles-source
  if ! mt_click Preferences "push button" Apply ||
    ! mt_answer "tamberlyne Preferences" "Applying these changes requires restarting tamberlyne. Continue?" OK; then
    fail_journey $name "Apply asked nothing of a restart ($(mt_tree | grep -E 'label|push button' | tail -n 6 | paste -sd ';'))"
    exit_player
    return 1
  fi
  old=$player_pid
  until_true 60 bash -c '! kill -0 "$0" 2> /dev/null' "$old" || { fail_journey $name "the player did not end for its restart"; return 1; }
  wait "$old" 2> /dev/null
  player_pid=
  until_true 60 eval 'test -n "$(mt_restarted_pid)"' || { fail_journey $name "no player came back after the restart"; return 1; }
  player_pid=$(mt_restarted_pid)
  # Not a child of this shell: /exit, then its end is waited for by its pid.
  "$program" /exit > /dev/null 2>&1
  until_true 30 bash -c '! kill -0 "$0" 2> /dev/null' "$player_pid"
  player_pid=
  if ! grep -qF "VSFilter (system): " "$log"; then
    fail_journey $name "the restarted player's log does not name the source: $(grep -F 'VSFilter' "$log" | tail -n 2 | paste -sd '|')"
    return 1
  fi

  # The clip plays in the pop-up.
  : > "$video_events"
  start_player "$music/subs.m3u" || { video_keep_logs; fail_journey $name "no main window with the clip"; return 1; }
  popup=
  until_true 60 eval 'popup=$(video_popup_window); [ -n "$popup" ]'
  if [ -z "$popup" ] || ! until_true 60 video_event '^on_playback_time 2$'; then
    video_keep_logs; fail_journey $name "the clip did not play in a pop-up (pop-up '$popup')"
    exit_player
    return 1
  fi
  if ! entries=$(vs_subtitles_popup "$popup"); then
    shot subtitles-menu
    video_keep_logs; fail_journey $name "no \"Subtitles\" popup in the pop-up's context menu ($(mt_tree "*" | grep -E 'menu' | head -n 20 | paste -sd ';'))"
    vs_close_menus
    exit_player
    return 1
  fi
  shot subtitles-popup
  vs_close_menus
  first=$entries
  if ! vs_entries_are "$entries" "" ""; then
    video_keep_logs; fail_journey $name "the \"Subtitles\" popup reads '$(paste -sd '|' <<< "$entries")'"
    exit_player
    return 1
  fi
  video_client_rect "$popup" && xdotool mousemove $((X + W + 60)) $((Y + H + 60))
  vs_shot "$popup" plain || { video_keep_logs; fail_journey $name "no picture of the pop-up"; exit_player; return 1; }

  # English: checked, burnt into the lower band only.
  if ! vs_choose "$popup" eng || ! vs_shot "$popup" english; then
    video_keep_logs; fail_journey $name "\"English\" could not be chosen in the \"Subtitles\" popup"
    exit_player
    return 1
  fi
  entries=$(vs_subtitles_popup "$popup")
  vs_close_menus
  if ! vs_entries_are "$entries" "	checked" ""; then
    video_keep_logs; fail_journey $name "after \"English\" the popup reads '$(paste -sd '|' <<< "$entries")'"
    exit_player
    return 1
  fi
  band=$(vs_differing "$work/plain-band.png" "$work/english-band.png")
  rest=$(vs_differing "$work/plain-rest.png" "$work/english-rest.png")
  if [ "${band%.*}" -lt 50 ] 2> /dev/null || [ "$rest" != 0 ]; then
    video_keep_logs; fail_journey $name "with \"English\" $band pixels of the lower band and $rest above it differ from the picture without captions (popup-plain.png, popup-english.png)"
    exit_player
    return 1
  fi

  # French: the check moves, and the band shows another text.
  if ! vs_choose "$popup" fre || ! vs_shot "$popup" french; then
    video_keep_logs; fail_journey $name "\"French\" could not be chosen in the \"Subtitles\" popup"
    exit_player
    return 1
  fi
  entries=$(vs_subtitles_popup "$popup")
  vs_close_menus
  if ! vs_entries_are "$entries" "" "	checked"; then
    video_keep_logs; fail_journey $name "after \"French\" the popup reads '$(paste -sd '|' <<< "$entries")'"
    exit_player
    return 1
  fi
  local french_band french_rest
  french_band=$(vs_differing "$work/english-band.png" "$work/french-band.png")
  band=$(vs_differing "$work/plain-band.png" "$work/french-band.png")
  french_rest=$(vs_differing "$work/plain-rest.png" "$work/french-rest.png")
  shot subtitles-french
  exit_player
  if [ "${french_band%.*}" -lt 50 ] 2> /dev/null || [ "${band%.*}" -lt 50 ] 2> /dev/null || [ "$french_rest" != 0 ]; then
    fail_journey $name "with \"French\" the lower band differs from English's in $french_band pixels and from no captions in $band, and $french_rest pixels above it differ (popup-english.png, popup-french.png)"
    return 1
  fi
  pass_journey $name "chosen on the Maintenance tab, the source reached the restarted player; the \"Subtitles\" popup read $(paste -sd '|' <<< "$first" | sed 's/\t/ /g'); English burnt $(vs_differing "$work/plain-band.png" "$work/english-band.png") pixels into the lower band, French changed $french_band of them, and nothing above it changed"
}

video_subtitles_journeys=(video_subtitles)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  [ $# -gt 0 ] && export JOURNEYS_ONLY="$*"
  [ -n "${JOURNEYS_ONLY:-}" ] && read -ra video_subtitles_journeys <<< "$JOURNEYS_ONLY"
  . "$vs_here/desktop_journeys_alone.sh"
  journeys_alone desktop-journeys-video-subtitles "${video_subtitles_journeys[@]}"
fi
