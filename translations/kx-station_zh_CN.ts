<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Companion</name>
    <message>
        <source>kx-tftpd did not start serving within %1 s</source>
        <translation>kx-tftpd 在 %1 秒内没有开始服务</translation>
    </message>
    <message>
        <source>kx-tftpd could not be started</source>
        <translation>kx-tftpd 无法启动</translation>
    </message>
    <message>
        <source>kx-tftpd ended: %1</source>
        <translation>kx-tftpd 已退出: %1</translation>
    </message>
</context>
<context>
    <name>ImagesFolder</name>
    <message>
        <source>the images folder %1 does not exist</source>
        <translation>镜像目录 %1 不存在</translation>
    </message>
    <message>
        <source>the images folder %1 is not a folder</source>
        <translation>镜像目录 %1 不是目录</translation>
    </message>
</context>
<context>
    <name>Notice</name>
    <message>
        <source>Repeated WAN MAC %1: PASS in %2</source>
        <translation>WAN MAC %1 重复: 已在 %2 中 PASS</translation>
    </message>
    <message>
        <source>Repeated serial number %1: PASS in %2</source>
        <translation>序列号 %1 重复: 已在 %2 中 PASS</translation>
    </message>
    <message>
        <source>Records written again</source>
        <translation>记录已恢复写入</translation>
    </message>
    <message>
        <source>Records saved to %1</source>
        <translation>记录已保存到 %1</translation>
    </message>
    <message>
        <source>Records kept from an earlier run written</source>
        <translation>上次运行保留的记录已写入</translation>
    </message>
    <message>
        <source>Records not written: %1</source>
        <translation>记录未写入: %1</translation>
    </message>
    <message>
        <source>Unwritten records of an earlier run not read: %1</source>
        <translation>上次运行未写入的记录无法读取: %1</translation>
    </message>
    <message>
        <source>Records kept from an earlier run: %1, written first</source>
        <translation>上次运行保留的记录: %1 条, 先写入</translation>
    </message>
    <message>
        <source>Unwritten records cannot be kept for the next start: %1</source>
        <translation>未写入的记录无法保留到下次启动: %1</translation>
    </message>
    <message>
        <source>Programmed without an accepted identity: WAN MAC %1, serial number %2</source>
        <translation>未确认身份即已烧录: WAN MAC %1, 序列号 %2</translation>
    </message>
    <message>
        <source>(none)</source>
        <translation>(无)</translation>
    </message>
    <message>
        <source>Warning: allow_unverified_server = yes: the bench hands its password to a line database it has not verified (no TLS certificate checked, no channel binding); a server posing as it may learn the password</source>
        <translation>警告: allow_unverified_server = yes: 工位把密码交给未经验证的产线数据库 (未检查 TLS 证书, 无通道绑定); 冒充它的服务器可能得到密码</translation>
    </message>
    <message>
        <source>Line database: records not queued: %1</source>
        <translation>产线数据库: 记录未能排队: %1</translation>
    </message>
    <message>
        <source>Line database: schema brought to version %1</source>
        <translation>产线数据库: 表结构已升级到版本 %1</translation>
    </message>
    <message>
        <source>Line database not reachable: %1; records wait in %2</source>
        <translation>产线数据库连不上: %1; 记录暂存在 %2</translation>
    </message>
    <message>
        <source>Line database: records not sent: %1; they wait in %2</source>
        <translation>产线数据库: 记录未发送: %1; 暂存在 %2</translation>
    </message>
    <message>
        <source>Line database reached again</source>
        <translation>产线数据库已重新连上</translation>
    </message>
    <message>
        <source>Line database: records sent again</source>
        <translation>产线数据库: 记录已恢复发送</translation>
    </message>
    <message>
        <source>WAN MAC %1 and serial number %2 not checked across the line: the line database is not reachable</source>
        <translation>WAN MAC %1 和序列号 %2 未在全线查重: 产线数据库连不上</translation>
    </message>
    <message>
        <source>WAN MAC %1 and serial number %2 not checked across the line: %3</source>
        <translation>WAN MAC %1 和序列号 %2 未在全线查重: %3</translation>
    </message>
    <message>
        <source>Repeated WAN MAC %1 on the line: PASS on bench %2, unit started %3</source>
        <translation>全线 WAN MAC %1 重复: 已在工位 %2 PASS, 开始于 %3</translation>
    </message>
    <message>
        <source>Repeated serial number %1 on the line: PASS on bench %2, unit started %3</source>
        <translation>全线序列号 %1 重复: 已在工位 %2 PASS, 开始于 %3</translation>
    </message>
    <message>
        <source>Line database: another PASS of %1 is kept as not counted (the line allows one PASS per identity)</source>
        <translation>产线数据库: %1 的又一次 PASS 记为不计数 (每个身份只计一次 PASS)</translation>
    </message>
    <message>
        <source>Line database: records set aside in %1: %2</source>
        <translation>产线数据库: 记录已另存到 %1: %2</translation>
    </message>
    <message>
        <source>Line database refused: %1; records are kept locally only</source>
        <translation>产线数据库设置被拒绝: %1; 记录只保存在本机</translation>
    </message>
    <message>
        <source>Line database: %1, bench %2</source>
        <translation>产线数据库: %1, 工位 %2</translation>
    </message>
    <message>
        <source>Line database: this build has none, records are kept locally only</source>
        <translation>产线数据库: 本版本不支持, 记录只保存在本机</translation>
    </message>
</context>
<context>
    <name>Records</name>
    <message>
        <source>Records: %1</source>
        <translation>记录: %1</translation>
    </message>
    <message>
        <source>Records: %1, locally only (no line database)</source>
        <translation>记录: %1, 只保存在本机 (无产线数据库)</translation>
    </message>
</context>
<context>
    <name>Station</name>
    <message>
        <source>Fixtures settings: %1</source>
        <translation>夹具设置: %1</translation>
    </message>
    <message>
        <source>Cannot start the station: %1</source>
        <translation>无法启动工位: %1</translation>
    </message>
    <message>
        <source>Line database settings: %1</source>
        <translation>产线数据库设置: %1</translation>
    </message>
    <message>
        <source>A bench of several fixtures is Linux only: the fixtures are not used</source>
        <translation>多夹具工位只支持 Linux: 夹具设置未使用</translation>
    </message>
</context>
<context>
    <name>UnwrittenRecords</name>
    <message>
        <source>%1 records could not be written to %2:
%3

</source>
        <translation>%1 条记录无法写入 %2:
%3

</translation>
    </message>
    <message>
        <source>The records folder does not answer.
</source>
        <translation>记录目录没有响应。
</translation>
    </message>
    <message>
        <source>They are kept in %1 and written first when the station starts again. Save them to another folder now?</source>
        <translation>这些记录保存在 %1, 工位下次启动时先写入。现在保存到其他目录吗?</translation>
    </message>
    <message>
        <source>They could not be kept for the next start: %1
Save them to another folder, or they are lost.</source>
        <translation>这些记录无法保留到下次启动: %1
请保存到其他目录, 否则会丢失。</translation>
    </message>
    <message>
        <source>Records not written</source>
        <translation>记录未写入</translation>
    </message>
    <message>
        <source>Save to another folder...</source>
        <translation>保存到其他目录...</translation>
    </message>
    <message>
        <source>Wait for the folder</source>
        <translation>等待目录恢复</translation>
    </message>
    <message>
        <source>Keep for the next start</source>
        <translation>保留到下次启动</translation>
    </message>
    <message>
        <source>Close and lose them</source>
        <translation>关闭并丢弃记录</translation>
    </message>
    <message>
        <source>Save the unwritten records to</source>
        <translation>未写入的记录保存到</translation>
    </message>
    <message>
        <source>Records saved</source>
        <translation>记录已保存</translation>
    </message>
    <message>
        <source>%1 records saved to %2</source>
        <translation>%1 条记录已保存到 %2</translation>
    </message>
</context>
<context>
    <name>kx::TBenchWindow</name>
    <message>
        <source>Scan a fixture&apos;s label</source>
        <translation>请扫描夹具条码</translation>
    </message>
    <message>
        <source>Next scan → fixture %1: WAN MAC</source>
        <translation>下一次扫描 → 夹具 %1: WAN MAC</translation>
    </message>
    <message>
        <source>Next scan → fixture %1: serial number</source>
        <translation>下一次扫描 → 夹具 %1: 序列号</translation>
    </message>
    <message>
        <source>Refused: scan the fixture&apos;s label first</source>
        <translation>拒绝: 请先扫描夹具条码</translation>
    </message>
    <message>
        <source>Refused: fixture %1&apos;s port is closed</source>
        <translation>拒绝: 夹具 %1 的串口未打开</translation>
    </message>
    <message>
        <source>Refused: a unit is running at fixture %1</source>
        <translation>拒绝: 夹具 %1 正在升级</translation>
    </message>
    <message>
        <source>Refused: fixture %1 takes no scan now</source>
        <translation>拒绝: 夹具 %1 现在不能扫描</translation>
    </message>
    <message>
        <source>Refused: not a whole WAN MAC; scan the WAN MAC of fixture %1 again</source>
        <translation>拒绝: WAN MAC 不完整; 请重新扫描夹具 %1 的 WAN MAC</translation>
    </message>
    <message>
        <source>Refused: serial number too short; scan the serial number of fixture %1 again</source>
        <translation>拒绝: 序列号太短; 请重新扫描夹具 %1 的序列号</translation>
    </message>
    <message>
        <source>Refused: serial number not accepted (see fixture %1&apos;s errors); scan it again</source>
        <translation>拒绝: 序列号未通过 (见夹具 %1 的错误信息); 请重新扫描</translation>
    </message>
    <message>
        <source>units: %1   PASS: %2   FAIL: %3</source>
        <translation>数量: %1   PASS: %2   FAIL: %3</translation>
    </message>
</context>
<context>
    <name>kx::TFixturePanel</name>
    <message>
        <source>the port went away</source>
        <translation>串口已断开</translation>
    </message>
    <message>
        <source>WAN: %1</source>
        <translation>WAN：%1</translation>
    </message>
    <message>
        <source>SN: %1</source>
        <translation>SN：%1</translation>
    </message>
    <message>
        <source>%1: open</source>
        <translation>%1: 已打开</translation>
    </message>
    <message>
        <source>%1: closed</source>
        <translation>%1: 已关闭</translation>
    </message>
    <message>
        <source>%1: closed (%2)</source>
        <translation>%1: 已关闭 (%2)</translation>
    </message>
    <message>
        <source>Step -</source>
        <translation>步骤 -</translation>
    </message>
    <message>
        <source>Step %1/%2</source>
        <translation>步骤 %1/%2</translation>
    </message>
    <message>
        <source>pass: %1   fail: %2</source>
        <translation>通过: %1   失败: %2</translation>
    </message>
</context>
<context>
    <name>kx::TRecordsAlarm</name>
    <message>
        <source>Records not written: %1</source>
        <translation>记录未写入: %1</translation>
    </message>
    <message>
        <source>Kept for the next start in %1</source>
        <translation>已保留到下次启动, 位于 %1</translation>
    </message>
    <message>
        <source>Not kept for the next start: %1</source>
        <translation>未能保留到下次启动: %1</translation>
    </message>
</context>
</TS>
