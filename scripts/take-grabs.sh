#!/usr/bin/env bash
# Takes the grabs of the screens, in both themes at 400 and 1,200 pixels, as pictures to look at under
# <grabs folder> (one folder per screen). They are the grabs cases of the screens' tests, which the test
# suite skips; nothing here is compared.
set -euo pipefail
build_dir=$(realpath "${1:-build}")
grabs_dir=$(realpath -m "${2:-$build_dir/grabs}")
source_dir=$(realpath "$(dirname "$0")/..")
mkdir -p "$grabs_dir"
export ORVANE_GRABS_DIR="$grabs_dir" BUILD_BIN_DIR="$build_dir/bin" SOURCE_DIR="$source_dir"
export QT_QPA_PLATFORM=offscreen ORVANE_BACKEND_OVERRIDE=http://127.0.0.1:9
export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu"
status=0
while read -r program test functions; do
    # shellcheck disable=SC2086 # the functions are separate arguments
    "$build_dir/tests/$program" "$test" $functions -silent || status=$?
done <<'LIST'
orvane_screens_tests tst_views_lines_grabs grabs
orvane_screens_tests tst_dashboard_view grabsInBothThemes
orvane_screens_tests tst_dashboard_grid grabs cardsOutsideTheGridGrabs
orvane_screens_tests tst_purchase_view grabs
orvane_screens_tests tst_logs_view grabs
orvane_screens_tests tst_resources_view grabs
orvane_screens_tests tst_home_page grabsOfTheShell
orvane_screens_tests tst_account_pages grabsOfThePages
orvane_screens_tests tst_sign_in_screens grabs
orvane_screens_tests tst_customer_service_page grabs
LIST
echo "grabs in $grabs_dir"
exit "$status"
