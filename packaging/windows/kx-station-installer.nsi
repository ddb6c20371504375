; The station's Windows installer, built by scripts/build-windows.sh with
; Debian's NSIS:
;   makensis -DVERSION=1.0 -DSTAGE=DIR -DFILES=LIST.nsh -DOUTFILE=SETUP.exe
; STAGE holds the programs, the Qt, libpq, OpenSSL and mingw runtime DLLs and Qt's
; plugins;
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
!define FIREWALL_DELETE 'netsh advfirewall firewall delete rule name="kx-tftpd"'
!define FIREWALL_ADD 'netsh advfirewall firewall add rule name="kx-tftpd" dir=in action=allow protocol=UDP profile=domain,private remoteip=localsubnet program="$INSTDIR\kx-tftpd.exe" enable=yes'

!include "LogicLib.nsh"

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
  ; and only it, receive from the bench's own network (the local subnet, on
  ; domain and private networks, never public ones) without the firewall
  ; asking the operator. A rule left by an earlier install is removed first,
  ; so a reinstall replaces it rather than adding a second one. The commands
  ; and their results go to the details (and the install log).
  DetailPrint '${FIREWALL_DELETE}'
  nsExec::ExecToLog '${FIREWALL_DELETE}'
  Pop $0
  DetailPrint '${FIREWALL_ADD}'
  nsExec::ExecToLog '${FIREWALL_ADD}'
  Pop $0
  ${If} $0 != 0
    DetailPrint "Firewall rule kx-tftpd not made (netsh: $0)"
    MessageBox MB_ICONEXCLAMATION|MB_OK "The firewall rule for kx-tftpd could not be made (netsh: $0).$\r$\nAllow kx-tftpd.exe to receive UDP from the routers' network by hand." /SD IDOK
    SetErrorLevel 2
  ${Else}
    DetailPrint "Firewall rule kx-tftpd made"
  ${EndIf}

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
  DetailPrint '${FIREWALL_DELETE}'
  nsExec::ExecToLog '${FIREWALL_DELETE}'
  Pop $0
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
