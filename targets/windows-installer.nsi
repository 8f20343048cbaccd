; The Windows installer (make package-windows): the program and its licences
; in Program Files, a Start-menu entry, and an uninstaller that takes it all
; away again. /S installs or uninstalls silently; /D=FOLDER picks the folder.
; makensis -INPUTCHARSET UTF8 -DVERSION= -DVERSION4= -DNAME= -DPACKAGE= -DCOMPANY= -DCOPYRIGHT= -DEXE= -DICON= -DLICENSE= -DLICENSES= -DOUTFILE= -DOUTNAME= windows-installer.nsi [-DASSETS_INSTALL=NSH -DASSETS_UNINSTALL=NSH]
Unicode true
; A 64-bit installer: the program is one, and 64-bit Windows (or Wine) alone runs it.
Target amd64-unicode
; No build time in the installer, so two builds are byte-identical.
SetDateSave off
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"
Name "${NAME}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES64\${NAME}"
; An upgrade goes where the last install went.
InstallDirRegKey HKLM "${KEY}" "InstallLocation"
RequestExecutionLevel admin
LicenseData "${LICENSE}"

; What Explorer's Details tab shows of setup.exe.
VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=1033 "ProductName" "${NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${NAME} installer"
VIAddVersionKey /LANG=1033 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=1033 "OriginalFilename" "${OUTNAME}"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; A line on the standard error of the command line that started a silent run.
!macro TO_CONSOLE TEXT
  System::Call 'kernel32::AttachConsole(i -1)'
  System::Call 'kernel32::GetStdHandle(i -12) p .r0'
  FileWrite $0 "${TEXT}$\r$\n"
!macroend

; A running ${PACKAGE}.exe cannot be replaced or removed: Windows keeps its file
; open, and the old one would stay behind an install that reports success. So
; the installer and the uninstaller wait until it is closed. A person is asked
; to close it and choose Retry. A silent run has nobody to ask, and a script
; or a deployment tool waits for its outcome: it fails at once, with status 2
; and a line on the standard error of the command line that started it,
; rather than wait for as long as someone plays, or end the program unasked.
!macro CLOSED_FIRST UN
Function ${UN}closedFirst
  ${DoWhile} ${FileExists} "$INSTDIR\${PACKAGE}.exe"
    ClearErrors
    FileOpen $0 "$INSTDIR\${PACKAGE}.exe" a
    ${IfNot} ${Errors}
      FileClose $0
      ${Break}
    ${EndIf}
    ${If} ${Silent}
      !insertmacro TO_CONSOLE "${NAME} is running from $INSTDIR; close it, then run this again."
      SetErrorLevel 2
      Quit
    ${EndIf}
    ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${NAME} is running from $INSTDIR.$\n$\nClose it, then choose Retry." IDCANCEL`
      SetErrorLevel 1
      Quit
    ${EndIf}
  ${Loop}
FunctionEnd
!macroend
!insertmacro CLOSED_FIRST ""
!insertmacro CLOSED_FIRST "un."

Section
  SetShellVarContext all
  Call closedFirst
  ; Moved to another folder (/D=): the last install goes first, so that no
  ; folder is left behind that nothing would uninstall.
  ReadRegStr $1 HKLM "${KEY}" "InstallLocation"
  ${If} $1 != ""
  ${AndIf} $1 != $INSTDIR
  ${AndIf} ${FileExists} "$1\uninstall.exe"
    ; The folders that install made above its own, as "A|B|": its
    ; uninstaller, running in place, cannot remove them, and takes away the
    ; entry that names them.
    StrCpy $5 1
    StrCpy $6 ""
    ${Do}
      ReadRegStr $4 HKLM "${KEY}" "MadeFolder$5"
      ${IfThen} $4 == "" ${|} ${Break} ${|}
      StrCpy $6 "$6$4|"
      IntOp $5 $5 + 1
    ${Loop}
    ExecWait '"$1\uninstall.exe" /S _?=$1' $2
    ${If} $2 != 0
      ${If} ${Silent}
        !insertmacro TO_CONSOLE "The ${NAME} in $1 could not be uninstalled (status $2); close it, then run this again."
      ${Else}
        MessageBox MB_OK|MB_ICONSTOP "The ${NAME} in $1 could not be uninstalled. Close it, then run this again."
      ${EndIf}
      SetErrorLevel 2
      Quit
    ${EndIf}
    ; Run in place, that uninstaller cannot remove itself.
    Delete "$1\uninstall.exe"
    RMDir "$1"
    ${DoWhile} $6 != ""
      StrCpy $7 0
      ${Do}
        StrCpy $8 $6 1 $7
        ${IfThen} $8 == "|" ${|} ${Break} ${|}
        IntOp $7 $7 + 1
      ${Loop}
      StrCpy $4 $6 $7
      IntOp $7 $7 + 1
      StrCpy $6 $6 "" $7
      RMDir "$4"
    ${Loop}
  ${EndIf}

  ; The folders above $INSTDIR that this install makes (C:\Games for
  ; /D=C:\Games\Mine), deepest first: the uninstaller takes them away
  ; again, if they are empty then, and no folder that was there before. An
  ; upgrade in place keeps what the first install made.
  ${If} $1 != $INSTDIR
    StrCpy $3 0
    ${GetParent} "$INSTDIR" $4
    ${DoUntil} ${FileExists} "$4\*"
      ${IfThen} $4 == "" ${|} ${Break} ${|}
      IntOp $3 $3 + 1
      WriteRegStr HKLM "${KEY}" "MadeFolder$3" "$4"
      ${GetParent} "$4" $4
    ${Loop}
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "/oname=${PACKAGE}.exe" "${EXE}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  File "/oname=LICENSES.txt" "${LICENSES}"
  ; The program's own files (assets/), when it has any.
!ifdef ASSETS_INSTALL
  !include /CHARSET=UTF8 "${ASSETS_INSTALL}"
  SetOutPath "$INSTDIR"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; Started from the menu, the program works in the user's Pictures folder,
  ; where F12's screenshots can be written and found; Program Files is not
  ; the user's to write. Every user's own: the shell expands the variable.
  StrCpy $OUTDIR "%USERPROFILE%\Pictures"
  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${PACKAGE}.exe" "" "$INSTDIR\${PACKAGE}.exe" 0
  SetOutPath "$INSTDIR"

  WriteRegStr HKLM "${KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${KEY}" "DisplayIcon" "$INSTDIR\${PACKAGE}.exe"
  WriteRegStr HKLM "${KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${KEY}" "NoRepair" 1
  ; In KiB, which Apps & features shows as the size.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Call un.closedFirst
  Delete "$SMPROGRAMS\${NAME}.lnk"
  Delete "$INSTDIR\${PACKAGE}.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\LICENSES.txt"
!ifdef ASSETS_UNINSTALL
  !include /CHARSET=UTF8 "${ASSETS_UNINSTALL}"
!endif
  Delete "$INSTDIR\uninstall.exe"
  ; Only if empty: what else is in the folder is not the installer's.
  RMDir "$INSTDIR"
  StrCpy $3 1
  ${Do}
    ReadRegStr $4 HKLM "${KEY}" "MadeFolder$3"
    ${IfThen} $4 == "" ${|} ${Break} ${|}
    RMDir "$4"
    IntOp $3 $3 + 1
  ${Loop}
  DeleteRegKey HKLM "${KEY}"
SectionEnd
