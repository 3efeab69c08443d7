# The Debian package, made from the same build: cpack -G DEB. Its
# dependencies come from the binaries (dpkg-shlibdeps), not from this file.
set(CPACK_PACKAGE_NAME zentor-usage)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the zentor-usage authors")
set(CPACK_PACKAGE_CONTACT "the zentor-usage authors <maintainers@zentor-usage.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "usage of a Zentor account for scripts and status lines")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "zentor-usage borrows the sign-in that Zentor Code stores, asks the usage
service once over HTTPS and prints one JSON record with the five-hour and
seven-day usage windows, their reset times and the extra-usage switch.
Failures are data in that record, and the access token is never printed.
.
zentor-usage-status keeps one shared cache per user, so that tmux status
lines, shell prompts and menu-bar tools can poll it often without being
rate limited; zentor-usage-top shows the same figures live in a terminal,
with gauges, the pace and the kept history. It sends desktop notifications
when a window reaches a level. The package carries the manual pages, JSON
Schemas of both outputs, integrations for tmux, SwiftBar and xbar,
starship, waybar, i3blocks and polybar, completions for bash, zsh and
fish, and a systemd user timer for the alerts.")
# The alerts reach the desktop through notify-send.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libnotify-bin)
# Directories the package creates are 0755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
