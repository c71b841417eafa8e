; Hibernest's Windows installer: the 32-bit hibernest.exe and the 64-bit
; nativecmd.exe side by side, a Start-menu entry, an entry in the list of
; installed programs, and an uninstaller that first asks a running Hibernest to
; end. /S installs and uninstalls silently.
;
; makensis -DVERSION_NSH=FILE -DHIBERNEST_EXE=FILE -DNATIVECMD_EXE=FILE
;          -DLICENSE_FILE=FILE -DOUTFILE=FILE [-DTARGET=amd64-unicode] hibernest.nsi
; The installer is 32-bit (x86-unicode) unless TARGET says otherwise, so that it
; runs on every Windows that Hibernest runs on.

!include "${VERSION_NSH}"
!include "MUI2.nsh"

!ifdef TARGET
  Target ${TARGET}
!else
  Unicode true
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Hibernest"

Name "Hibernest"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
!if ${NSIS_PTR_SIZE} > 4
  InstallDir "$PROGRAMFILES64\Hibernest"
!else
  InstallDir "$PROGRAMFILES\Hibernest"
!endif

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey "ProductName" "Hibernest"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Hibernest ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "Hibernest's authors; see the license"

!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Hibernest"
  SetOutPath "$INSTDIR"
  File "/oname=hibernest.exe" "${HIBERNEST_EXE}"
  File "/oname=nativecmd.exe" "${NATIVECMD_EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Hibernest.lnk" "$INSTDIR\hibernest.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Hibernest"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Hibernest"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\hibernest.exe$\""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$\"$INSTDIR$\""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ; A running Hibernest is told of the uninstall this way (message 33182);
  ; hibernest.exe returns at once when none runs.
  ExecWait '"$INSTDIR\hibernest.exe" /UNINSTALL'
  ; Windows keeps a running program's file: while it cannot go, Hibernest still
  ; runs, and nothing is removed rather than half of it.
  ClearErrors
  Delete "$INSTDIR\hibernest.exe"
  IfErrors 0 removed
    MessageBox MB_OK|MB_ICONEXCLAMATION \
      "Hibernest is still running. Close it, then uninstall again." /SD IDOK
    SetErrorLevel 2
    Quit
  removed:
  Delete "$INSTDIR\nativecmd.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Hibernest.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
