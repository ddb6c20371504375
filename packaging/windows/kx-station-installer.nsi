; The station's Windows installer, built by scripts/build-windows.sh with
; Debian's NSIS:
;   makensis -DVERSION=1.0 -DSTAGE=DIR -DFILES=LIST.nsh -DOUTFILE=SETUP.exe
; STAGE holds the programs, the Qt and mingw runtime DLLs and Qt's plugins;
; LIST.nsh names each of them (kx_file and kx_remove macros), so that the
; uninstaller removes what was installed and nothing else.
; A 64-bit installer for the 64-bit programs (it also runs where only
; 64-bit programs can, as under a 64-bit-only wine).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define PRODUCT "KX-R818 V2 upgrade station"
!define FOLDER "KX Station"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\kx-station"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${FOLDER}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!macro kx_file SUBDIR NAME
  SetOutPath "$INSTDIR\${SUBDIR}"
  File "${STAGE}\${SUBDIR}\${NAME}"
!macroend
!macro kx_remove SUBDIR NAME
  Delete "$INSTDIR\${SUBDIR}\${NAME}"
!macroend

Section "Install"
  SetShellVarContext all
  !define kx_entry "!insertmacro kx_file"
  !include "${FILES}"
  !undef kx_entry
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${FOLDER}"
  CreateShortcut "$SMPROGRAMS\${FOLDER}\${PRODUCT}.lnk" "$INSTDIR\kx-station.exe"
  CreateShortcut "$SMPROGRAMS\${FOLDER}\Uninstall.lnk" "$INSTDIR\uninstall.exe"

  ; The router fetches its images from kx-tftpd over UDP: let that program,
  ; and only it, receive without the firewall asking the operator.
  nsExec::Exec 'netsh advfirewall firewall add rule name="kx-tftpd" dir=in action=allow protocol=UDP program="$INSTDIR\kx-tftpd.exe"'
  Pop $0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kx-station.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  !define kx_entry "!insertmacro kx_remove"
  !include "${FILES}"
  !undef kx_entry
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR\platforms"
  RMDir "$INSTDIR\styles"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${FOLDER}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${FOLDER}\Uninstall.lnk"
  RMDir "$SMPROGRAMS\${FOLDER}"
  nsExec::Exec 'netsh advfirewall firewall delete rule name="kx-tftpd"'
  Pop $0
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
