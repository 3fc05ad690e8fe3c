#!/bin/sh
# Started by ctest through "unshare -n": the test's own network namespace
# starts with loopback down.
ip link set lo up && exec "$@"
