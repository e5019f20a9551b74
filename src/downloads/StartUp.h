#pragma once

// Start-up step: deletes, in the partial downloads folder, every part file of the program's
// naming (eight digits or capital letters, ".", a decimal first byte) whose download has no
// record file (the same base + ".dat", compared without regard to case), and the temporary
// files that an interrupted save of a record left ("<base>.dat.tmp-XXXXXX"). Record files,
// the part files of known downloads and every other file stay. Files that cannot be
// deleted are left in place.
void CleanUpTempDirectory();
