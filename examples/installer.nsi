; An NSIS installer that unpacks an application with ZemraUnzip: it carries
; ZemraUnzip.exe, runs it on payload.zip, found beside the installer, into
; the install folder, and ends with the tool's exit code (0, or 1603 with
; the reason in ZemraUnzip.log in the temporary folder). A tool that fails
; has already left the install folder as it found it: what it made is gone
; (the folder itself, when it made it), and every file it replaced is back.
;
; Build:  makensis installer.nsi            (ZemraUnzip.exe beside this file)
;         makensis -DTOOL=path\to\ZemraUnzip.exe -DOUTFILE=example-installer.exe installer.nsi
; Run:    example-installer.exe /S /D=C:\Program Files\Example Application
;         (/D= comes last and takes the rest of the line, spaces included)
Unicode true
Target amd64-unicode ; the 64-bit stub: 32-bit programs need not run on the target
SilentInstall silent
RequestExecutionLevel admin

!ifndef TOOL
  !define TOOL "ZemraUnzip.exe"
!endif
!ifndef OUTFILE
  !define OUTFILE "example-installer.exe"
!endif
!ifndef PRODUCT
  !define PRODUCT "Example Application"
!endif

!include LogicLib.nsh

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"

Var ExitCode

Section
  ; The tool runs from the installer's own temporary folder, removed when
  ; the installer ends.
  InitPluginsDir
  SetOutPath "$PLUGINSDIR"
  File "/oname=ZemraUnzip.exe" "${TOOL}"

  ClearErrors
  ExecWait '"$PLUGINSDIR\ZemraUnzip.exe" "$EXEDIR\payload.zip" "$INSTDIR"' $ExitCode
  ${If} ${Errors}
    StrCpy $ExitCode 1603 ; the tool could not be started
  ${EndIf}

  ; Nothing to clean up after a failure: the tool did. Only what this
  ; installer writes itself after the tool (none here) would be its own.
  ${If} $ExitCode <> 0
    SetErrorLevel $ExitCode
    Abort
  ${EndIf}
SectionEnd
