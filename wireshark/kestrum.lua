-- Kestrum for Wireshark and tshark:
--  * ZEQ frames in Ethernet frames of EtherType 0x8938 (the preference
--    zeq.ethertype names another): the kind word (0x0E01 request or reply,
--    0x0E02 beacon), then the ZEQ frame, fields zeq.* (zeq.leaf == 0x00010300,
--    zeq.result != 0, ...);
--  * each request linked to its reply: zeq.response_in on the request (on
--    a second pass: tshark -2, or Wireshark), zeq.request_in and the
--    response time zeq.time on the reply; tshark -z zeq,srt[,FILTER] prints
--    the response times per leaf;
--  * the log records that kestrum-logdump --pcap writes (link type USER0):
--    arrival time, message length and text, fields kestrum_log.*.
-- Install: copy to ~/.local/lib/wireshark/plugins/ (or the global plugin
-- folder that `tshark -G folders` names), or load once with
-- tshark -X lua_script:kestrum.lua.

local zeq = Proto("zeq", "Kestrum ZEQ")
local klog = Proto("kestrum_log", "Kestrum log record")

local kinds = { [0x0E01] = "ZEQ request or reply", [0x0E02] = "Beacon" }
local types = { [0] = "Get", [1] = "Set", [2] = "Get with parameters" }

-- The result codes and their names, as kestrum prints them.
local result_names = {
    [0x00000000] = "OK",
    [0x00000001] = "Checksum error",
    [0x00000002] = "Invalid numbers of frame",
    [0x00000003] = "Invalid frame length",
    [0x00000004] = "Invalid zeq type",
    [0x00000005] = "Invalid zeq subtype",
    [0x00000006] = "Invalid start byte",
    [0x00000007] = "Response not ready",
    [0x00010061] = "HostIf wrong input",
    [0x00010062] = "HostIf command not supported",
    [0x00010063] = "HostIf command failed",
    [0x00010064] = "HostIf command ready",
    [0x00010065] = "HostIf command not ready",
    [0xFFFFFFF0] = "Response parse error",
    [0xFFFFFFF1] = "Exchange error",
    [0xFFFFFFF2] = "Serialization error",
}
local function result_name(code)
    return result_names[code] or "Unknown error code"
end

local f = zeq.fields
f.kind = ProtoField.uint16("zeq.kind", "Kind", base.HEX, kinds)
f.reply = ProtoField.bool("zeq.reply", "Reply")
f.start = ProtoField.uint8("zeq.start", "Start byte", base.HEX)
f.mac = ProtoField.ether("zeq.mac", "Destination MAC")
f.tpg = ProtoField.uint16("zeq.tpg", "TPG", base.HEX)
f.flags = ProtoField.uint8("zeq.flags", "Flags", base.HEX)
f.flags_checksum = ProtoField.bool("zeq.flags.checksum", "Checksum byte follows", 8, nil, 0x01)
f.length = ProtoField.uint16("zeq.length", "Frame length", base.DEC, nil, 0xFFF0)
f.length_tag = ProtoField.uint16("zeq.length_tag", "Length tag", base.DEC, nil, 0x000F)
f.reserved = ProtoField.uint8("zeq.reserved", "Reserved", base.HEX)
f.subsystem_id = ProtoField.uint16("zeq.subsystem_id", "Subsystem id", base.HEX)
f.result_byte = ProtoField.uint8("zeq.result_byte", "Result byte", base.DEC)
f.type = ProtoField.uint16("zeq.type", "Type", base.DEC, types)
f.body_length = ProtoField.uint16("zeq.body_length", "Body length", base.DEC)
f.leaf = ProtoField.uint32("zeq.leaf", "Leaf address", base.HEX)
f.data_length = ProtoField.uint16("zeq.data_length", "Data length", base.DEC)
f.size = ProtoField.uint16("zeq.size", "Requested size", base.DEC)
f.status = ProtoField.uint16("zeq.status", "Host interface status", base.DEC)
f.result = ProtoField.uint32("zeq.result", "Result code", base.HEX, result_names)
f.result_name = ProtoField.string("zeq.result_name", "Result name")
f.result_text = ProtoField.string("zeq.result_text", "Result line")
f.param_length = ProtoField.uint16("zeq.param_length", "Parameter length", base.DEC)
f.params = ProtoField.bytes("zeq.params", "Parameters")
f.data = ProtoField.bytes("zeq.data", "Data")
f.checksum = ProtoField.uint8("zeq.checksum", "Checksum", base.HEX)
f.checksum_good = ProtoField.bool("zeq.checksum.good", "Checksum good")
f.padding = ProtoField.bytes("zeq.padding", "Padding")
f.beacon_data = ProtoField.bytes("zeq.beacon_data", "Beacon data")
f.response_in = ProtoField.framenum("zeq.response_in", "Response in", base.NONE, frametype.RESPONSE)
f.request_in = ProtoField.framenum("zeq.request_in", "Request in", base.NONE, frametype.REQUEST)
f.time = ProtoField.relative_time("zeq.time", "Response time")

local e_malformed = ProtoExpert.new("zeq.malformed", "Malformed ZEQ frame", expert.group.MALFORMED,
    expert.severity.ERROR)
local e_failed = ProtoExpert.new("zeq.failed", "The request failed", expert.group.RESPONSE_CODE,
    expert.severity.NOTE)
zeq.experts = { e_malformed, e_failed }

-- Requests and replies. There is no request number in a ZEQ frame: a reply
-- answers the latest unanswered request from the host it is sent to for the
-- same leaf, if it comes from the chip that request was sent to (any chip
-- for a request sent to a group address). Links are made on the first pass
-- over the capture, in frame order; later passes read them.
local exchanges = {}  -- frame number -> {reply, leaf, type, request or response frame, time}
local waiting = {}    -- host MAC and leaf -> the request frame's entry, until answered

function zeq.init()
    exchanges, waiting = {}, {}
end

local function group_address(mac)
    return bit.band(tonumber(mac:sub(1, 2), 16) or 0, 1) ~= 0
end

-- Seconds from a request to its reply, as an NSTime. The times relative to
-- the capture's start are exact to the nanosecond; a time reference set
-- between the two moves one of them, and then the absolute times are used
-- (exact to a quarter of a microsecond).
local function response_time(request, pinfo)
    local d = pinfo.rel_ts - request.rel_ts
    local absolute = pinfo.abs_ts - request.abs_ts
    if math.abs(d - absolute) > 1e-6 then d = absolute end
    if d < 0 then d = 0 end
    local secs = math.floor(d)
    local nsecs = math.floor((d - secs) * 1e9 + 0.5)
    if nsecs >= 1000000000 then secs, nsecs = secs + 1, nsecs - 1000000000 end
    return NSTime.new(secs, nsecs)
end

-- This frame's entry: made on the first pass, looked up after.
local function exchange_of(pinfo, reply, leaf, ftype)
    if pinfo.visited then return exchanges[pinfo.number] end
    local src, dst = tostring(pinfo.dl_src), tostring(pinfo.dl_dst)
    local entry = { reply = reply, leaf = leaf, type = ftype }
    if reply then
        local key = dst .. string.format("/%08X", leaf)
        local request = waiting[key]
        if request and (request.chip == nil or request.chip == src) then
            waiting[key] = nil
            request.response = pinfo.number
            entry.request = request.number
            entry.type = request.type
            entry.time = response_time(request, pinfo)
        end
    else
        entry.number = pinfo.number
        entry.chip = not group_address(dst) and dst or nil
        entry.rel_ts, entry.abs_ts = pinfo.rel_ts, pinfo.abs_ts
        waiting[src .. string.format("/%08X", leaf)] = entry
    end
    exchanges[pinfo.number] = entry
    return entry
end

-- The first thing found wrong with the packet being dissected, for the Info column.
local problem = nil

local function malformed(tree, what)
    tree:add_proto_expert_info(e_malformed, "Malformed ZEQ frame: " .. what)
    problem = problem or what
end

-- What the Info column says of the packet being dissected.
local summary = nil

-- One ZEQ frame, the whole of `buf`. Never reads past its end.
local function dissect_zeq_frame(buf, pinfo, tree)
    local avail = buf:len()
    local t = tree:add(zeq, buf(), "ZEQ frame")
    if avail < 16 then
        malformed(t, string.format("%d bytes, shorter than the 16-byte header", avail))
        return
    end
    t:add(f.start, buf(0, 1))
    if buf(0, 1):uint() ~= 0x7E then malformed(t, "start byte is not 0x7E") end
    t:add(f.mac, buf(1, 6))
    t:add(f.tpg, buf(7, 2))
    local flags = buf(9, 1):uint()
    local ft = t:add(f.flags, buf(9, 1))
    ft:add(f.flags_checksum, buf(9, 1))
    local word = buf(10, 2):uint()
    local length = bit.rshift(word, 4)
    t:add(f.length, buf(10, 2))
    t:add(f.length_tag, buf(10, 2))
    t:add(f.reserved, buf(12, 1))
    t:add(f.subsystem_id, buf(13, 2))
    t:add(f.result_byte, buf(15, 1))
    local result_byte = buf(15, 1):uint()
    -- Requests carry flags 0x04; the chips answer with bit 1 set (0x06, 0x07).
    local reply = bit.band(flags, 0x02) ~= 0
    t:add(f.reply, reply):set_generated()

    local frame_end = avail
    if length > avail then
        malformed(t, string.format("length word states %d bytes, the frame carries %d", length, avail))
    elseif length < 16 then
        malformed(t, string.format("length word states %d bytes, less than the header", length))
    else
        frame_end = length
    end
    if frame_end < 20 then
        if frame_end > 16 or avail > 16 then malformed(t, "cut before the type and body length") end
        return
    end
    local ftype = buf(16, 2):uint()
    t:add(f.type, buf(16, 2))
    t:add(f.body_length, buf(18, 2))
    if frame_end < 28 then
        malformed(t, "cut inside the leaf address, data length and status")
        return
    end
    local leaf = buf(20, 4):uint()
    t:add(f.leaf, buf(20, 4))
    local count = buf(24, 2):uint()
    local status = buf(26, 2):uint()
    local at = 28
    if reply or ftype == 1 then
        t:add(f.data_length, buf(24, 2))
    else
        t:add(f.size, buf(24, 2))
    end
    t:add(f.status, buf(26, 2))
    local what = (reply and "Reply" or "Request") .. " " .. (types[ftype] or ("type " .. ftype))
    what = what .. string.format(" leaf 0x%08X", leaf)
    local exchange = exchange_of(pinfo, reply, leaf, ftype)
    if exchange and exchange.response then
        t:add(f.response_in, exchange.response):set_generated()
    elseif exchange and exchange.request then
        t:add(f.request_in, exchange.request):set_generated()
        t:add(f.time, exchange.time):set_generated()
    end

    if reply then
        local code
        if result_byte ~= 0 then
            code = result_byte
        elseif status == 100 then
            code = 0
        else
            code = 0x10000 + status
        end
        local rt = t:add(f.result, code)
        rt:set_generated()
        t:add(f.result_name, result_name(code)):set_generated()
        local line = string.format("ZEQ code: %08X (%s)", code, result_name(code))
        t:add(f.result_text, line):set_generated()
        if code ~= 0 then rt:add_proto_expert_info(e_failed, line) end
        what = what .. string.format(", %08X %s", code, result_name(code))
    end

    if reply or ftype == 1 then
        if count > 0 then
            if at + count > frame_end then
                malformed(t, string.format("data length %d runs past the frame (%d bytes left)", count,
                    frame_end - at))
                if frame_end > at then t:add(f.data, buf(at, frame_end - at)) end
                at = frame_end
            else
                t:add(f.data, buf(at, count))
                at = at + count
            end
        end
    elseif ftype == 2 then
        if at + 2 > frame_end then
            malformed(t, "cut before the parameter length")
            at = frame_end
        else
            local plen = buf(at, 2):uint()
            t:add(f.param_length, buf(at, 2))
            at = at + 2
            if at + plen > frame_end then
                malformed(t, string.format("parameter length %d runs past the frame (%d bytes left)", plen,
                    frame_end - at))
                if frame_end > at then t:add(f.params, buf(at, frame_end - at)) end
                at = frame_end
            elseif plen > 0 then
                t:add(f.params, buf(at, plen))
                at = at + plen
            end
        end
    end
    if bit.band(flags, 0x01) ~= 0 and at < frame_end then
        local sum = 0
        for i = 0, at - 1 do sum = sum + buf(i, 1):uint() end
        local expected = bit.band(-sum, 0xFF)
        t:add(f.checksum, buf(at, 1))
        t:add(f.checksum_good, buf(at, 1):uint() == expected):set_generated()
        at = at + 1
    elseif bit.band(flags, 0x01) ~= 0 and length <= avail then
        malformed(t, "the checksum byte is missing")
    end
    if at < frame_end then
        malformed(t, string.format("%d bytes after the body", frame_end - at))
        t:add(f.data, buf(at, frame_end - at))
    end
    if frame_end < avail then t:add(f.padding, buf(frame_end, avail - frame_end)) end
    t:append_text(": " .. what)
    summary = what
end

-- Ethernet payload of EtherType 0x8938: the kind word, then a ZEQ frame or a beacon.
local dissect_ethernet_payload

function zeq.dissector(buf, pinfo, tree)
    pinfo.cols.protocol:set("ZEQ")
    problem, summary = nil, nil
    dissect_ethernet_payload(buf, pinfo, tree)
    local info = summary or "ZEQ"
    if problem then info = info .. " [Malformed: " .. problem .. "]" end
    pinfo.cols.info:set(info)
end

dissect_ethernet_payload = function(buf, pinfo, tree)
    local t = tree:add(zeq, buf(), "Kestrum ZEQ over Ethernet")
    if buf:len() < 2 then
        malformed(t, "no kind word")
        return
    end
    local kind = buf(0, 2):uint()
    t:add(f.kind, buf(0, 2))
    if kind == 0x0E02 then
        summary = "Beacon"
        if buf:len() > 2 then t:add(f.beacon_data, buf(2)) end
        return
    end
    if kind ~= 0x0E01 then
        malformed(t, string.format("unknown kind 0x%04X", kind))
        return
    end
    if buf:len() == 2 then
        malformed(t, "no ZEQ frame after the kind word")
        return
    end
    dissect_zeq_frame(buf(2):tvb(), pinfo, t)
end

-- The EtherType: 0x8938 unless the preference names another
-- (tshark -o zeq.ethertype:0x88B5).
local DEFAULT_ETHERTYPE = 0x8938
local ethertype = DEFAULT_ETHERTYPE
zeq.prefs.ethertype = Pref.string("EtherType", string.format("0x%04X", DEFAULT_ETHERTYPE),
    "The EtherType of the Ethernet frames that carry ZEQ: hexadecimal with 0x, or decimal (1536 to 65535)")
DissectorTable.get("ethertype"):add(ethertype, zeq)

function zeq.prefs_changed()
    local wanted = tonumber(zeq.prefs.ethertype)
    if wanted == nil or wanted ~= math.floor(wanted) or wanted < 0x0600 or wanted > 0xFFFF then
        report_failure(string.format("Kestrum ZEQ: the EtherType '%s' is not a number from 0x0600 to 0xFFFF; "
            .. "0x%04X stays", zeq.prefs.ethertype, ethertype))
        return
    end
    if wanted ~= ethertype then
        local table = DissectorTable.get("ethertype")
        table:remove(ethertype, zeq)
        ethertype = wanted
        table:add(ethertype, zeq)
    end
end

-- tshark -z zeq,srt[,FILTER]: per leaf and request type, the requests, the
-- replies linked to them and their response times, printed at the end.
register_stat_cmd_arg("zeq,srt", function(argument)
    local filter = argument:match("^zeq,srt,(.+)$")
    local rows, unlinked = {}, 0
    local tap = Listener.new(nil, filter and ("zeq && (" .. filter .. ")") or "zeq")
    local function row_of(entry)
        local key = string.format("%08X/%d", entry.leaf, entry.type)
        local row = rows[key]
        if row == nil then
            row = { leaf = entry.leaf, type = entry.type, requests = 0, replies = 0, sum = 0 }
            rows[key] = row
        end
        return row
    end
    function tap.packet(pinfo)
        local entry = exchanges[pinfo.number]
        if entry == nil then return end
        if not entry.reply then
            row_of(entry).requests = row_of(entry).requests + 1
        elseif entry.request then
            local row = row_of(entry)
            local seconds = entry.time.secs + entry.time.nsecs / 1e9
            row.replies = row.replies + 1
            row.sum = row.sum + seconds
            if row.min == nil or seconds < row.min then row.min = seconds end
            if row.max == nil or seconds > row.max then row.max = seconds end
        else
            unlinked = unlinked + 1
        end
    end
    function tap.reset()
        rows, unlinked = {}, 0
    end
    function tap.draw()
        local keys = {}
        for key in pairs(rows) do keys[#keys + 1] = key end
        table.sort(keys)
        local rule = string.rep("=", 86)
        local lines = { rule, "ZEQ response times", "Filter: " .. (filter or ""),
            string.format("%-10s  %-19s  %8s  %7s  %11s  %11s  %11s", "Leaf", "Request", "Requests", "Replies",
                "Min SRT (s)", "Max SRT (s)", "Avg SRT (s)") }
        local all = { requests = 0, replies = 0, sum = 0 }
        local function line(label, kind, row)
            local times = row.replies > 0
                and string.format("%11.6f  %11.6f  %11.6f", row.min, row.max, row.sum / row.replies)
                or string.format("%11s  %11s  %11s", "-", "-", "-")
            return string.format("%-10s  %-19s  %8d  %7d  %s", label, kind, row.requests, row.replies, times)
        end
        for _, key in ipairs(keys) do
            local row = rows[key]
            lines[#lines + 1] = line(string.format("0x%08X", row.leaf), types[row.type] or ("type " .. row.type), row)
            all.requests, all.replies, all.sum = all.requests + row.requests, all.replies + row.replies,
                all.sum + row.sum
            if row.min and (all.min == nil or row.min < all.min) then all.min = row.min end
            if row.max and (all.max == nil or row.max > all.max) then all.max = row.max end
        end
        lines[#lines + 1] = line("All", "", all)
        lines[#lines + 1] = string.format("Replies to no request seen: %d", unlinked)
        lines[#lines + 1] = rule
        print(table.concat(lines, "\n"))
    end
end)

-- The records of kestrum-logdump --pcap: seconds and microseconds (u32
-- little-endian), then the message.
local lf = klog.fields
lf.seconds = ProtoField.uint32("kestrum_log.seconds", "Seconds since 1970 UTC", base.DEC)
lf.microseconds = ProtoField.uint32("kestrum_log.microseconds", "Microseconds", base.DEC)
lf.time = ProtoField.absolute_time("kestrum_log.time", "Arrival time", base.UTC)
lf.length = ProtoField.uint16("kestrum_log.length", "Message length", base.DEC)
lf.message = ProtoField.bytes("kestrum_log.message", "Message")
lf.text = ProtoField.string("kestrum_log.text", "Text")
local e_log_malformed = ProtoExpert.new("kestrum_log.malformed", "Malformed log record", expert.group.MALFORMED,
    expert.severity.ERROR)
klog.experts = { e_log_malformed }

-- The message as kestrum-logdump shows it: printable ASCII, \" \\ and \xNN.
local function escaped(bytes)
    local out = {}
    for i = 0, bytes:len() - 1 do
        local b = bytes:get_index(i)
        if b == 0x22 or b == 0x5C then
            out[#out + 1] = "\\" .. string.char(b)
        elseif b >= 0x20 and b < 0x7F then
            out[#out + 1] = string.char(b)
        else
            out[#out + 1] = string.format("\\x%02X", b)
        end
    end
    return table.concat(out)
end

function klog.dissector(buf, pinfo, tree)
    pinfo.cols.protocol:set("KESTRUM-LOG")
    local t = tree:add(klog, buf(), "Kestrum log record")
    if buf:len() < 8 then
        t:add_proto_expert_info(e_log_malformed, string.format("%d bytes, shorter than the 8-byte timestamp",
            buf:len()))
        pinfo.cols.info:set(string.format("[Malformed: %d bytes, shorter than the 8-byte timestamp]", buf:len()))
        return
    end
    local bad = ""
    local seconds = buf(0, 4):le_uint()
    local micro = buf(4, 4):le_uint()
    t:add_le(lf.seconds, buf(0, 4))
    t:add_le(lf.microseconds, buf(4, 4))
    if micro > 999999 then
        t:add_proto_expert_info(e_log_malformed, string.format("microseconds %d are out of range", micro))
        bad = string.format(" [Malformed: microseconds %d are out of range]", micro)
    else
        t:add(lf.time, buf(0, 8), NSTime.new(seconds, micro * 1000)):set_generated()
    end
    local n = buf:len() - 8
    t:add(lf.length, n):set_generated()
    local text = ""
    if n > 0 then
        t:add(lf.message, buf(8, n))
        text = escaped(buf(8, n):bytes())
        t:add(lf.text, buf(8, n), text)
    end
    pinfo.cols.info:set(string.format("%d \"%s\"%s", n, text, bad))
end

DissectorTable.get("wtap_encap"):add(wtap.USER0, klog)
