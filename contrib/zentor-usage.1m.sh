#!/bin/sh
# <xbar.title>Zentor usage</xbar.title>
# <xbar.desc>Zentor account usage: both windows, their resets and a Refresh item.</xbar.desc>
# <xbar.dependencies>zentor-usage-status</xbar.dependencies>
#
# SwiftBar and xbar plugin; the .1m in the name asks for a run every minute.
# Menu-bar apps start plugins with a short PATH, so the usual install
# places are added. -notify sends a notification when a window reaches
# 80%, 95% or 100% and when a window at its limit starts again, once for
# every caller that shares the cache.
PATH="$HOME/.local/bin:/opt/homebrew/bin:/usr/local/bin:$PATH"
export PATH
exec zentor-usage-status -format swiftbar -notify
