# Runs ctest in a build folder: run_tests BUILD [CTEST OPTIONS...].
#
# Under CI=true every test must have run: a test that reports itself skipped
# (GoogleTest's GTEST_SKIP, which the discovered tests' SKIP_REGULAR_EXPRESSION
# turns into ctest's "Skipped"; a SKIP_RETURN_CODE, as the browser tests' own
# skip when node, chromium or puppeteer-core is missing), one ctest did not
# run (required files missing, a failed fixture) or a disabled one fails the
# run, as does a selection that matches no test. ctest's JUnit report gives
# every test's status: anything but "run" or "fail" is a test that did not
# run; each is listed with the lines its run printed (the reason).
run_tests() {
  local build=$1
  shift
  local report="$build/Testing/junit.xml"
  rm -f "$report"
  local status=0
  (cd "$build" && ctest --output-on-failure --no-tests=error --output-junit "$PWD/Testing/junit.xml" "$@") || status=$?
  if [ "${CI:-}" = true ]; then
    if [ ! -f "$report" ]; then
      echo "run_tests: ctest wrote no report ($report)" >&2
      return 1
    fi
    local not_run
    not_run=$(grep -o '<testcase name="[^"]*"[^>]*status="[^"]*"' "$report" |
              sed -n 's/^<testcase name="\([^"]*\)".*status="\([^"]*\)"$/\2 \1/p' |
              sed 's/&quot;/"/g; s/&apos;/'"'"'/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g' |
              grep -v '^\(run\|fail\) ' || true)
    if [ -n "$not_run" ]; then
      echo >&2
      echo "CI=true: $(printf '%s\n' "$not_run" | wc -l) test(s) in $build did not run; a skip is not a pass:" >&2
      local status_word name
      while read -r status_word name; do
        echo "  $name ($status_word)" >&2
        # The test's own lines from ctest's log, GoogleTest's frame left out.
        awk -v name="$name" '
          $0 ~ /^[0-9]+\/[0-9]+ Test: / { mine = (substr($0, index($0, ": ") + 2) == name); next }
          mine && /^Output:$/ { getline; out = 1; next }
          mine && /^<end of output>$/ { out = 0; mine = 0; next }
          out && !/^\[/ && !/^Running main\(\)/ && !/^Note: Google Test filter/ && NF && shown++ < 5 { print "      " $0 }
        ' "$build/Testing/Temporary/LastTest.log" >&2
      done <<<"$not_run"
      return 1
    fi
  fi
  return "$status"
}
