// Putting right what a run cut off part-way (killed, the machine losing
// power) left in the destination folder, before the next run's first
// entry: the earlier files it had set aside go back under their names.
#pragma once

#include <string>

namespace zemra {

// Finds each folder of set-aside copies in the destination folder (the
// folder_form of destination_folder, as destination_folder_form gives it)
// and puts it right: each earlier file its list names goes back under its
// own name, over the file the cut-off run left there, and then the folder
// goes; a list that ends with the commit mark was a finished run's, whose
// copies are removed instead. Called with the destination folder's lock
// held, so no living run owns such a folder.
//
// What is found there is input like any other: a folder of the tool's
// name must be a folder, not a link; each line names a copy of that
// folder and a path that must lie beneath the destination folder by the
// rules an entry's path meets, with no link on the way. A line that breaks
// them is skipped with a record, and the folder then stays with what it
// names. A folder, list, GROUP folder or copy owned by neither this run's
// own owners nor one of Windows' privileged accounts (another account may
// make files here) moves nothing of that folder: one record says why, and
// the run goes on without it. One record for each folder put right, with
// the count. False when an earlier file cannot be put back, or the list
// cannot be read: the
// failure line and its reason record are logged, nothing else is changed,
// and the folder and its list stay for a person.
bool put_right_cut_off_runs(const std::wstring& folder_form, const std::wstring& destination_folder);

} // namespace zemra
