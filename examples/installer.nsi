; An NSIS installer that unpacks an application with ZemraUnzip: it carries
; ZemraUnzip.exe, runs it on payload.zip, found beside the installer, into
; the install folder, and ends with the tool's exit code (0, or 1603 with
; the reason in ZemraUnzip.log in the temporary folder). After a failure it
; removes the install folder, but only when this installation made it.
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

Var FolderMade ; 1 when the install folder was not there before this installation
Var ExitCode

Section
  ; Only a folder that this installation makes may be removed after a
  ; failure: a user may have picked one that holds other files.
  ${If} ${FileExists} "$INSTDIR\*.*"
    StrCpy $FolderMade 0
  ${Else}
    StrCpy $FolderMade 1
  ${EndIf}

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

  ${If} $ExitCode <> 0
    ${If} $FolderMade = 1
      RMDir /r "$INSTDIR"
    ${EndIf}
    SetErrorLevel $ExitCode
    Abort
  ${EndIf}
SectionEnd
