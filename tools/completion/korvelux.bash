# korvelux.bash: bash completion of the korvelux tool's commands, options and their values.

_korvelux() {
    local cur prev words cword
    _init_completion || return

    local commands="info capture guide live"
    local simulation="--simulate --sim-speed --sim-fault --sim-rig --sim-pointing --sim-focal-length --sim-periodic-error --sim-seeing --sim-focus --sim-seed --sim-rig-set --sim-catalogue --help"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        info | capture | guide | live)
            command=${words[i]}
            break
            ;;
        esac
    done

    case $prev in
    --bin)
        COMPREPLY=($(compgen -W "1 2" -- "$cur"))
        return
        ;;
    --format)
        COMPREPLY=($(compgen -W "fits png raw ser" -- "$cur"))
        return
        ;;
    --stop)
        COMPREPLY=($(compgen -W "x y both" -- "$cur"))
        return
        ;;
    --output)
        _filedir -d
        return
        ;;
    --auth-file | --log)
        _filedir
        return
        ;;
    --dec-mode)
        COMPREPLY=($(compgen -W "Auto North South Off" -- "$cur"))
        return
        ;;
    --exposure | --count | --duration | --observer | --telescope | --roi | --gain | --vblank | --direction | --ms | --x-ms | --y-ms | --sim-speed | --sim-fault | --sim-pointing | --sim-focal-length | --sim-periodic-error | --sim-seeing | --sim-focus | --sim-seed | --sim-rig-set | --sim-catalogue | --bind | --port | --max-viewers | --allow-host | --pixel-scale | --declination | --max-stars | --view-port)
        return
        ;;
    esac

    local options
    case $command in
    "")
        COMPREPLY=($(compgen -W "$commands --help" -- "$cur"))
        return
        ;;
    info) options=$simulation ;;
    capture) options="--exposure --count --duration --roi --bin --gain --vblank --format --colour --color --output --observer --telescope --reconnect --metrics $simulation" ;;
    guide) options="--direction --ms --x-ms --y-ms --stop --exposure --roi --bin --gain --auto --bind --port --log --pixel-scale --declination --max-stars --dec-mode --guide --no-reconnect --view-port $simulation" ;;
    live) options="--exposure --roi --bin --gain --colour --color --bind --port --auth-file --max-viewers --allow-host $simulation" ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
}
complete -F _korvelux korvelux
