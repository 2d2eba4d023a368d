#!/bin/sh
# The reference interpreter of the side-by-side benchmark (Debian's packages).
set -e
apt-get install -y lua5.4 liblua5.4-dev
