; An Inno Setup installer that unpacks an application with ZemraUnzip: it
; carries ZemraUnzip.exe, runs it on payload.zip, found beside the
; installer, into the install folder {app} before Setup installs anything,
; and stops the installation when the tool fails (exit code 1603, the
; reason in ZemraUnzip.log in the user's temporary folder). A tool that
; fails has already left {app} as it found it: what it made is gone ({app}
; itself, when it made it), and every file it replaced is back.
;
; NOT TESTED: Inno Setup's compiler (ISCC) is not packaged in Debian, where
; this project is built and tested, so unlike package.wxs and installer.nsi
; this script is neither built nor run by the tests. It needs Inno Setup
; 6.3 or later (x64compatible).
;
; Build:  ISCC.exe installer.iss            (ZemraUnzip.exe beside this file)
; Run:    example-installer.exe /VERYSILENT /SUPPRESSMSGBOXES /DIR="C:\Program Files\Example Application"
;         A failure of the tool ends Setup with Inno Setup's own exit code 7
;         (the Preparing to Install stage stopped it), not 1603; the message,
;         also in Setup's log (/LOG=FILE), gives the tool's code.

[Setup]
AppName=Example Application
AppVersion=1.0.0
DefaultDirName={autopf}\Example Application
ArchitecturesAllowed=x64compatible
ArchitecturesInstallIn64BitMode=x64compatible
PrivilegesRequired=admin
OutputBaseFilename=example-installer

[Files]
; Extracted to {tmp} by the code below, never installed.
Source: "ZemraUnzip.exe"; Flags: dontcopy

[Code]
// A [Run] entry with Flags: waituntilterminated would run the tool too, but
// only after the installation, with no way to fail it: Exec lets the
// script read the tool's exit code and stop Setup.

// Runs ZemraUnzip on payload.zip beside Setup into {app}; returns its
// exit code, or 1603 when it cannot be started.
function RunZemraUnzip(const Folder: String): Integer;
var
  ResultCode: Integer;
begin
  ExtractTemporaryFile('ZemraUnzip.exe');
  if Exec(ExpandConstant('{tmp}\ZemraUnzip.exe'),
          '"' + ExpandConstant('{src}\payload.zip') + '" "' + Folder + '"',
          '', SW_HIDE, ewWaitUntilTerminated, ResultCode) then
    Result := ResultCode
  else
    Result := 1603;
end;

// Called before Setup installs anything: a non-empty result stops it.
function PrepareToInstall(var NeedsRestart: Boolean): String;
var
  ExitCode: Integer;
begin
  Result := '';
  ExitCode := RunZemraUnzip(ExpandConstant('{app}'));
  if ExitCode <> 0 then
    Result := Format('ZemraUnzip ended with %d: see ZemraUnzip.log in %s.', [ExitCode, GetTempDir]);
end;
