#!/bin/sh
# The reference interpreter of the side-by-side benchmark (Debian's package).
set -e
apt-get install -y lua5.4
