// Custom actions of package.wxs, run by Windows Installer's script host.
// Each returns 1, success: a search or a removal that fails must not fail
// the installation itself.

// Immediate, before the installation script runs: when EXTRACTFOLDER is
// not there yet, names it in RemoveExtractedFolder, the data of the
// rollback action below; otherwise leaves that property empty, so that a
// folder which was there before the installation is never removed.
function NoteNewExtractFolder() {
    var folder = Session.Property("EXTRACTFOLDER");
    var files = new ActiveXObject("Scripting.FileSystemObject");
    Session.Property("RemoveExtractedFolder") = files.FolderExists(folder) ? "" : folder;
    return 1;
}

// Rollback: removes the folder its data names, with everything in it.
function RemoveExtractedFolder() {
    var folder = Session.Property("CustomActionData");
    var files = new ActiveXObject("Scripting.FileSystemObject");
    if (folder != "" && files.FolderExists(folder))
        files.DeleteFolder(folder, true);
    return 1;
}
