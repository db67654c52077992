#!/usr/bin/env bash
# Installs every Debian package Pelicar needs to build, run and test.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
APT=(apt-get -o DPkg::Lock::Timeout=600)
if [ "$(id -u)" -ne 0 ]; then APT=(sudo "${APT[@]}"); fi
"${APT[@]}" update
"${APT[@]}" install -y --no-install-recommends \
    build-essential cmake ninja-build pkg-config git ca-certificates \
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-httpserver-dev qt6-websockets-dev libgl-dev \
    qt6-translations-l10n libqt6svg6 \
    libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-mysql libqt6sql6-odbc \
    libical-dev \
    libcurl4-openssl-dev libgmime-3.0-dev libxml2-dev dovecot-imapd \
    postgresql mariadb-server mariadb-client \
    clang libclang-rt-14-dev \
    xvfb xauth fonts-dejavu-core \
    gammu \
    tinyproxy openssl \
    systemd \
    debhelper dpkg-dev lintian mandoc man-db procps \
    python3 python3-prometheus-client
