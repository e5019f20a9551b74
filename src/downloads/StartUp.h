#pragma once

// Start-up step: deletes, in the partial downloads folder, every part file (a name whose
// text after its first "." is only digits) whose download has no record file (the same
// name before the first "." + ".dat", compared without regard to case). Record files, the
// part files of known downloads and every other file stay. Files that cannot be deleted
// are left in place.
void CleanUpTempDirectory();
