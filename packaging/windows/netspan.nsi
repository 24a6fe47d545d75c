; netspan's Windows installer (NSIS, Debian's nsis package): the two programs, the docs, the
; EAGLE script and the KiCad plugin under Program Files, a Start-menu entry with netspan's
; icon, an uninstaller; on request, the plugin copied into the plugin folder of every KiCad
; version found in the user's Documents.
;   makensis -DVERSION=x.y.z -DSTAGE=folder -DOUTFILE=setup.exe netspan.nsi
Unicode true
; A 64-bit installer for 64-bit programs: it also runs under wine64 alone.
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"

Name "netspan ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\netspan"
InstallDirRegKey HKLM "Software\netspan" "InstallDir"
RequestExecutionLevel admin
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\netspan"
!define MUI_ICON "${STAGE}\netspan.ico"
!define MUI_UNICON "${STAGE}\netspan.ico"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"


Var kicad
Var found

Section "netspan" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}\netspan.exe"
  File "${STAGE}\netspan-lengths.exe"
  File "${STAGE}\netspan.ico"
  File "${STAGE}\README.md"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\netdump.ulp"
  SetOutPath "$INSTDIR\docs"
  File /r "${STAGE}\docs\*.*"
  SetOutPath "$INSTDIR\kicad\netspan_lengths"
  File /r "${STAGE}\kicad\netspan_lengths\*.*"
  SetOutPath "$INSTDIR"
  ; Every user's Start menu; $DOCUMENTS below stays this user's.
  SetShellVarContext all
  CreateShortCut "$SMPROGRAMS\netspan.lnk" "$INSTDIR\netspan.exe" "" "$INSTDIR\netspan.ico" 0
  SetShellVarContext current
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "Software\netspan" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "netspan"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\netspan.ico"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ; The KiCad plugin, for the KiCad versions this user has run, after asking.
  StrCpy $found ""
  ${ForEach} $kicad 6 10 + 1
    ${If} ${FileExists} "$DOCUMENTS\KiCad\$kicad.0\*.*"
      StrCpy $found "$found $kicad.0"
    ${EndIf}
  ${Next}
  ${If} $found != ""
    MessageBox MB_YESNO|MB_ICONQUESTION "Copy netspan's KiCad plugin (Write lengths) into the \
        plugin folder of KiCad$found?" /SD IDNO IDNO no_plugin
    ${ForEach} $kicad 6 10 + 1
      ${If} ${FileExists} "$DOCUMENTS\KiCad\$kicad.0\*.*"
        SetOutPath "$DOCUMENTS\KiCad\$kicad.0\scripting\plugins\netspan_lengths"
        File /r "${STAGE}\kicad\netspan_lengths\*.*"
      ${EndIf}
    ${Next}
    SetOutPath "$INSTDIR"
    no_plugin:
  ${EndIf}
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\netspan.lnk"
  SetShellVarContext current
  RMDir /r "$INSTDIR\docs"
  RMDir /r "$INSTDIR\kicad"
  Delete "$INSTDIR\netspan.exe"
  Delete "$INSTDIR\netspan-lengths.exe"
  Delete "$INSTDIR\netspan.ico"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\netdump.ulp"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ${ForEach} $kicad 6 10 + 1
    RMDir /r "$DOCUMENTS\KiCad\$kicad.0\scripting\plugins\netspan_lengths"
  ${Next}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\netspan"
SectionEnd
