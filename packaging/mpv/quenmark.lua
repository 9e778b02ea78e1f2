-- Quenmark for mpv: Alt+q fetches the subtitle of the file being played
-- (through `quenmark-cli fetch --json`, in the languages of Quenmark's
-- settings), fits its timing to the movie's speech and loads it at once.
-- Alt+f fits the subtitle file that is loaded to the file being played
-- (`quenmark-cli fit --json`) and reloads it. Both run beside the player,
-- so playback goes on while they wait.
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
local fitting = false

local function show(text, seconds)
    mp.osd_message("Quenmark: " .. text, seconds or 4)
    mp.msg.info(text)
end

-- What a fit's verdict says: quenmark-cli words it ("sentence"), as the
-- window does.
local function fit_sentence(fit)
    if type(fit.sentence) == "string" and fit.sentence ~= "" then
        return fit.sentence
    end
    return "its fit cannot be told: " .. tostring(fit.verdict or "no verdict")
end

-- What a fetch's result says of its fits: its "fit" member holds one verdict
-- per language saved. nil when it fitted nothing.
local function fetch_fit_sentences(report)
    if type(report.fit) ~= "table" then
        return nil
    end
    local languages = report.languages or {}
    local sentences = {}
    for _, language in ipairs(languages) do
        local one = report.fit[language]
        if type(one) == "table" and one.verdict ~= nil then
            local sentence = fit_sentence(one)
            table.insert(sentences, #languages > 1 and (language .. ": " .. sentence) or sentence)
        end
    end
    return #sentences > 0 and table.concat(sentences, "; ") or nil
end

-- The last line of what a program wrote on its error output.
local function last_line(text)
    return (text or ""):match("([^\n]+)%s*$")
end

local function is_stream(path)
    return path:find("^%a[%w+.-]*://") ~= nil
end

-- The last JSON line quenmark-cli printed that has the member `key`: the
-- fetch's line for this movie ("status"), or the fit's ("verdict").
local function last_report(stdout, key)
    local report
    for line in (stdout or ""):gmatch("[^\n]+") do
        local parsed = utils.parse_json(line)
        if type(parsed) == "table" and parsed[key] then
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

-- The report of a quenmark-cli run for `movie` (its last JSON line with
-- `key`); nil, having said why, when another file plays now or the run
-- gave none.
local function run_report(movie, success, result, err, key)
    if mp.get_property("path") ~= movie then
        return nil -- another file plays now
    end
    if not success or result == nil or result.status == nil then
        show("quenmark-cli did not run (" .. tostring(err) .. ")", 6)
        return nil
    end
    local report = last_report(result.stdout, key)
    if report == nil then
        show(last_line(result.stderr) or ("exit status " .. tostring(result.status)), 6)
    end
    return report
end

local function finished(movie, success, result, err)
    busy = false
    local report = run_report(movie, success, result, err, "status")
    if report == nil then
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
    local text = what .. ": " .. table.concat(report.languages or {}, ", ")
    local fitted = fetch_fit_sentences(report)
    show(fitted and (text .. "; " .. fitted) or text, fitted and 6 or 4)
end

-- The local file that plays; nil, having said why, when there is none.
local function playing_file(stream_message)
    local movie = mp.get_property("path")
    if movie == nil then
        show("nothing is playing")
        return nil
    end
    if is_stream(movie) then
        show(stream_message)
        return nil
    end
    return movie
end

local function fetch()
    local movie = playing_file("only local files have a movie hash")
    if movie == nil then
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

-- The external subtitle shown now: its track id and file; nil when none.
local function loaded_subtitle()
    for _, track in ipairs(mp.get_property_native("track-list") or {}) do
        if track.type == "sub" and track.selected and track.external and track["external-filename"] then
            return track.id, track["external-filename"]
        end
    end
    return nil
end

local function fitted(movie, subtitle, success, result, err)
    fitting = false
    local report = run_report(movie, success, result, err, "verdict")
    if report == nil then
        return
    end
    if report.written then
        -- The track may have been removed or replaced meanwhile.
        local id, file = loaded_subtitle()
        if file == subtitle then
            mp.commandv("sub-reload", tostring(id))
        end
    end
    show(fit_sentence(report), 6)
end

local function fit_loaded()
    local movie = playing_file("only a local file's speech can be fitted to")
    if movie == nil then
        return
    end
    local _, subtitle = loaded_subtitle()
    if subtitle == nil then
        show("no subtitle file is loaded")
        return
    end
    if fitting then
        show("still fitting...")
        return
    end
    fitting = true
    show("fitting the subtitle to the movie...", 30)
    mp.command_native_async({
        name = "subprocess",
        args = { settings.cli, "fit", "--json", "--", movie, subtitle },
        capture_stdout = true,
        capture_stderr = true,
        playback_only = false,
    }, function(success, result, err)
        fitted(movie, subtitle, success, result, err)
    end)
end

mp.add_key_binding("Alt+q", "fetch-subtitle", fetch)
mp.add_key_binding("Alt+f", "fit-subtitle", fit_loaded)
