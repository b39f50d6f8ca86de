#!/bin/sh
# Runs a GUI test program under an X server of its own: xvfb-run -a with a
# 24-bit screen, starting its search for a free display at a random number
# so that cases started in parallel do not race for the same one. Listing the
# cases needs no display and runs the program directly.
#
# The server repeats no key (-r): a simulated key is pressed and released by
# two requests, and on a loaded machine the release may come later than the
# repeat delay, so that a key typed once arrived many times ("shorttt.pdf"
# typed into the file chooser, Ctrl+L showing and hiding its location).
case " $* " in
  *" --gtest_list_tests "*) exec "$@" ;;
esac
start=$(( $(od -An -N2 -tu2 /dev/urandom) % 30000 + 100 ))
exec xvfb-run -a -n "$start" -s "-screen 0 1280x1024x24 -nolisten tcp -r" "$@"
