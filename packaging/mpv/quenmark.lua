-- Quenmark for mpv: Alt+q fetches the subtitle of the file being played
-- (through `quenmark-cli fetch --json`, in the languages of Quenmark's
-- settings) and loads it at once. The fetch runs beside the player, so
-- playback goes on while it waits.
--
-- Options (script-opts/quenmark.conf, or --script-opts=quenmark-cli=...):
--   cli        the quenmark-cli program (default: quenmark-cli on PATH)
--   languages  language codes for this player only, e.g. "eng,ger"
--              (default: Quenmark's own Languages setting)
--   force      "yes": fetch again even when a subtitle file is there

local mp = require("mp")
local utils = require("mp.utils")
local options = require("mp.options")

local settings = { cli = "quenmark-cli", languages = "", force = "no" }
options.read_options(settings, "quenmark")

local busy = false

local function show(text, seconds)
    mp.osd_message("Quenmark: " .. text, seconds or 4)
    mp.msg.info(text)
end

-- The last JSON line the fetch printed for this movie.
local function report_of(stdout)
    local report
    for line in (stdout or ""):gmatch("[^\n]+") do
        local parsed = utils.parse_json(line)
        if type(parsed) == "table" and parsed.status then
            report = parsed
        end
    end
    return report
end

local function loaded_already(file)
    for _, track in ipairs(mp.get_property_native("track-list") or {}) do
        if track.type == "sub" and track["external-filename"] == file then
            return true
        end
    end
    return false
end

local function finished(movie, success, result, err)
    busy = false
    if mp.get_property("path") ~= movie then
        return -- another file plays now
    end
    if not success or result == nil or result.status == nil then
        show("quenmark-cli did not run (" .. tostring(err) .. ")", 6)
        return
    end
    local report = report_of(result.stdout)
    if report == nil then
        local reason = (result.stderr or ""):match("([^\n]+)%s*$") or ("exit status " .. tostring(result.status))
        show(reason, 6)
        return
    end
    local files = report.files or {}
    if #files == 0 then
        show(report.problem or ("no subtitle found (" .. report.status .. ")"), 5)
        return
    end
    local added = 0
    for i, file in ipairs(files) do
        if not loaded_already(file) then
            -- The first one becomes the shown subtitle, the others wait in the list.
            mp.commandv("sub-add", file, i == 1 and "select" or "auto")
            added = added + 1
        end
    end
    local what = report.status == "saved" and "saved and loaded" or "loaded"
    show(what .. ": " .. table.concat(report.languages or {}, ", "), 4)
end

local function fetch()
    local movie = mp.get_property("path")
    if movie == nil then
        show("nothing is playing")
        return
    end
    if movie:find("^%a[%w+.-]*://") then
        show("only local files have a movie hash")
        return
    end
    if busy then
        show("still looking...")
        return
    end
    busy = true
    local args = { settings.cli, "fetch", "--json" }
    if settings.languages ~= "" then
        table.insert(args, "--lang")
        table.insert(args, settings.languages)
    end
    if settings.force == "yes" then
        table.insert(args, "--force")
    end
    table.insert(args, "--")
    table.insert(args, movie)
    show("looking for subtitles...", 30)
    mp.command_native_async({
        name = "subprocess",
        args = args,
        capture_stdout = true,
        capture_stderr = true,
        playback_only = false,
    }, function(success, result, err)
        finished(movie, success, result, err)
    end)
end

mp.add_key_binding("Alt+q", "fetch-subtitle", fetch)
