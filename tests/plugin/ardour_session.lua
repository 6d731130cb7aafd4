-- One step of the Ardour test, run by ardour7-lua on a JACK server (tests/plugin/ardour_hosts.sh).
-- The step and its inputs come from the environment:
--   STEP=create  a new session SESSION_DIR/SESSION_NAME with a mono track "Bass" holding a region
--                recorded for RECORD_S seconds and the plug-in (FORMAT vst3 or lv2, PLUGIN_ID its
--                VST3 class id or LV2 URI) on it; with GAIN set, the plug-in's Gain gets that value
--                (normalised on the VST3's parameter, plain on the LV2's property); then the
--                session is saved.
--   STEP=play    the session reopened: prints the plug-in it holds and its Gain, plays the region
--                in real time reading the track's output meter, then saves the session again.
-- Every line it prints for the test starts with "quen ".
local step, dir, name = os.getenv ("STEP"), os.getenv ("SESSION_DIR"), os.getenv ("SESSION_NAME")

local function say (...) print ("quen", ...) end

local function gainIndex (proc)
    local plug = proc:to_insert():plugin (0)
    for j = 0, plug:parameter_count() - 1 do
        if plug:parameter_label (j) == "Gain" then
            return j
        end
    end
    return nil
end

-- The LV2's Gain: Ardour makes each LV2 property an automation control named after its URI.
local function gainProperty (proc)
    local controls = proc:to_automatable()
    for p in controls:all_automatable_params():iter() do
        local c = controls:automation_control (p, false)
        if c:name():find (":preamp_gain$") then
            return c
        end
    end
    return nil
end

-- Sets the plug-in's Gain from the host and prints what the host then reads.
local function setGain (proc, value)
    if os.getenv ("FORMAT") == "lv2" then
        local c = gainProperty (proc)
        assert (c ~= nil, "the LV2 shows no Gain property")
        c:set_value (value, PBD.GroupControlDisposition.NoGroup)
        say ("gain set", c:get_value())
    else
        local j = gainIndex (proc)
        assert (j ~= nil, "the plug-in shows no Gain parameter")
        ARDOUR.LuaAPI.set_processor_param (proc, j, value)
        say ("gain set", ARDOUR.LuaAPI.get_processor_param (proc, j, true))
    end
end

local function readGain (proc)
    if os.getenv ("FORMAT") == "lv2" then
        local c = gainProperty (proc)
        return c ~= nil and c:get_value() or nil
    end
    local j = gainIndex (proc)
    return j ~= nil and ARDOUR.LuaAPI.get_processor_param (proc, j, true) or nil
end

local function wait (seconds) ARDOUR.LuaAPI.usleep (math.floor (seconds * 1000000)) end

-- Waits until done() holds, looking every tenth of a second, at most `seconds` of wall time; then
-- fails saying `what`. A loaded machine runs the transport slower than the clock (the JACK
-- server waits for late clients), so the steps wait for the transport, not for the clock.
local function waitUntil (done, seconds, what)
    for _ = 1, math.floor (seconds * 10) do
        if done() then
            return
        end
        wait (0.1)
    end
    assert (done(), what .. " after " .. seconds .. " s")
end

local function stopped () return not Session:transport_rolling() end
-- The transport has passed the first RECORD_S seconds of the session.
local function pastTake ()
    return Session:transport_sample() >= tonumber (os.getenv ("RECORD_S")) * Session:nominal_sample_rate()
end

AudioEngine:set_backend ("JACK", "", "")
assert (AudioEngine:start (false) == 0, "the audio engine did not start on JACK")

if step == "create" then
    assert (create_session (dir, name, 48000), "no session was made")
    local track = Session:new_audio_track (1, 2, nil, 1, "Bass", ARDOUR.PresentationInfo.max_order,
                                           ARDOUR.TrackMode.Normal, true):front()
    track:rec_enable_control():set_value (1, PBD.GroupControlDisposition.NoGroup)
    Session:maybe_enable_record (false)
    Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
    waitUntil (pastTake, 120, "the transport had not recorded " .. os.getenv ("RECORD_S") .. " s")
    Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
    waitUntil (stopped, 60, "the transport had not stopped")
    waitUntil (function () return not track:playlist():region_list():empty() end, 60, "the take had no region")
    track:rec_enable_control():set_value (0, PBD.GroupControlDisposition.NoGroup)
    for r in track:playlist():region_list():iter() do
        say ("region", r:position():samples(), r:length():samples())
    end

    local kinds = { vst3 = ARDOUR.PluginType.VST3, lv2 = ARDOUR.PluginType.LV2 }
    local proc = ARDOUR.LuaAPI.new_plugin (Session, os.getenv ("PLUGIN_ID"), kinds[os.getenv ("FORMAT")], "")
    assert (not proc:isnil(), "Ardour found no plug-in " .. os.getenv ("PLUGIN_ID"))
    assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "the plug-in was not inserted")
    say ("inserted", proc:name())
    local gain = os.getenv ("GAIN")
    if gain ~= nil and gain ~= "" then
        setGain (proc, tonumber (gain))
    end
    -- A user saves a moment after the last change, not in the same millisecond.
    wait (1)
    Session:save_state ("", false, false, false, false, false)
    close_session()
elseif step == "play" then
    assert (load_session (dir, name), "the session did not reopen")
    local track = Session:route_by_name ("Bass")
    local proc = track:nth_plugin (0)
    assert (not proc:isnil(), "the reopened session holds no plug-in")
    say ("reopened", proc:name(), ARDOUR.PluginType.name (proc:to_insert():type()))
    local gain = readGain (proc)
    if gain ~= nil then
        say ("gain", gain)
    end
    Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
    waitUntil (function () return stopped() and Session:transport_sample() == 0 end, 60, "the transport had not gone to the start")
    Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
    -- The meter is read every tenth of a second while the transport plays the take.
    local peak = -200
    waitUntil (function ()
        peak = math.max (peak, track:peak_meter():meter_level (0, ARDOUR.MeterType.MeterPeak))
        return pastTake()
    end, 120, "the transport had not played the take")
    Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
    say ("played peak", peak)
    waitUntil (stopped, 60, "the transport had not stopped")
    Session:save_state ("", false, false, false, false, false)
    close_session()
end
