#!/usr/bin/env bash
# Prints a 52-line DOOR.SYS (CR LF line ends) for a sample caller.
lines=(
  "COM1:" "38400" "8" "1" "19200" "Y" "Y" "Y" "Y"
  "JOHN Q. PUBLIC" "SPRINGFIELD, IL" "555-867-5309" "555-867-5310" "SECRET"
  "100" "42" "12/21/26" "3600" "60" "GR" "23" "Y" "1,2,3" "7" "12/31/99"
  "1" "Y" "12" "150" "0" "99999" "12/01/26" "C:\\BBS\\FILES" "C:\\BBS\\MSGS"
  "SYSOP" "JOHN" "14:03" "Y" "N" "Y" "14" "0" "12/21/26" "14:05" "14:05"
  "32768" "0" "0" "0" "Notes" "0" "0"
)
printf '%s\r\n' "${lines[@]}"
