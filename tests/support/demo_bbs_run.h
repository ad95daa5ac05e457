// The end-to-end runs' common start: the built door copied into a demo BBS
// of the test's own, the BBS made there, the door started as the BBS starts
// it with a caller on its line, and the waits on what the two screens show.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/caller.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "tools/demo_bbs.h"

namespace quelm::test {

class DemoBbsRun : public ::testing::Test {
 protected:
  // Copies the door into the BBS folder.
  void SetUp() override;

  // Makes the demo BBS with options_.
  void MakeBbs();
  // What the sysop sets for the BBS made with the options, with the
  // caller's line FOSSIL_COM1 (none when the line is empty).
  std::vector<std::string> Environment(const DemoBbsOptions& options, std::string_view line) const;
  std::vector<std::string> Environment(std::string_view line) const { return Environment(options_, line); }
  // A run of the door in the BBS folder with the environment.
  DoorProcess::Options Run(std::vector<std::string> environment) const;
  // Starts the run with the caller's end of the line as the door's
  // descriptor 3 (or 0, 1 and 2 when the run says so); the test lets go of
  // its copy, so the caller alone holds the line.
  static std::unique_ptr<DoorProcess> StartFor(RemoteCaller& caller, DoorProcess::Options run);

  // Waits until the local screen is as wanted.
  static void WaitForScreen(DoorProcess& door, RemoteCaller& caller,
                            const std::function<bool(const ScreenDump&)>& wanted, const std::string& what);
  // Waits until the local screen is as wanted and the caller's terminal
  // shows the same in rows 1 to 23 (the status line is the sysop's alone).
  static void ExpectCallerSees(DoorProcess& door, RemoteCaller& caller,
                               const std::function<bool(const ScreenDump&)>& wanted, const std::string& what);

  // From the wall's menu: the caller chooses NEW LINE, types the text (CR
  // NUL, as telnet sends a bare CR) and colour 14, and the wall shows the
  // text again at the menu, on the given row (0: on any of rows 1 to 23).
  static void AddWallLine(DoorProcess& door, RemoteCaller& caller, const std::string& text, int row = 0);

  TempDir bbs_;
  std::string program_;
  DemoBbsOptions options_;
};

}  // namespace quelm::test
