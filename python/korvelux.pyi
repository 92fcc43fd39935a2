# korvelux.pyi: the interface of the Python module korvelux, for editors and type checkers.
"""The korvelux USB astronomical camera: frames as numpy arrays, guide pulses."""

import datetime
import os
from types import TracebackType
from typing import (Iterator, List, Literal, Mapping, Optional, Sequence, SupportsFloat, SupportsIndex, Tuple,
                    TypedDict, Union)

import numpy
import numpy.typing

__version__: str
SENSOR_WIDTH: int
SENSOR_HEIGHT: int
MAX_EXPOSURE_MS: int
MAX_GAIN_PERCENT: int
MAX_ADU: int

Window = Tuple[int, int, int, int]
Gain = Tuple[int, int, int]

# What the module takes: whole numbers as Python's int and numpy's integers (not bool), real numbers as float,
# int and numpy's numbers (not bool), paths as Python's file functions take them.
_Whole = SupportsIndex
_Real = SupportsFloat
_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

class Star(TypedDict):
    """One star as measured: centre and sizes in pixels of the image, (0, 0) the centre of its first pixel."""

    x: float
    y: float
    hfr: float
    fwhm: float
    flux: float  # ADU above the sky, summed over the star
    peak: int

class FocusMetrics(TypedDict):
    """How sharp a frame's stars are; the names of the live view's JSON."""

    hfr: float  # median half-flux radius of the stars that count, in pixels; nan when none
    fwhm: float  # median full width at half maximum, likewise
    stars: int  # how many counted: hot pixels, saturated and edge stars left out
    peak: int  # the brightest pixel
    saturated_percent: float  # of the pixels at MAX_ADU
    background: float  # the sky's level per pixel in ADU, sigma-clipped
    noise: float  # the sky's noise per pixel in ADU
    histogram: List[int]  # 256 counts of the pixel values
    brightest: Optional[Star]

def focus_metrics(mosaic: numpy.typing.NDArray[numpy.uint8]) -> FocusMetrics:
    """Focus metrics of any (height, width) uint8 colour mosaic, such as Frame.data: TypeError for
    another dtype, ValueError for another number of dimensions."""

class Error(Exception):
    """Every error of the camera and its driver library, with a sentence a person can act on."""

class NoCamera(Error):
    """No camera on the bus, or it could not be opened (permissions, in use)."""

class FirmwareRejected(Error):
    """A camera answered, but runs firmware this driver does not accept."""

class InvalidSetting(Error, ValueError):
    """A value the camera cannot take; nothing was sent to the camera."""

class FrameFailed(Error):
    """The driver gave up on a frame (damaged, or the camera left the bus); the camera stays open."""

class FrameTimedOut(Error, TimeoutError):
    """No frame within its time budget, or within the time-out given."""

class Cancelled(Error):
    """cancel() ended the frame, or the frames."""

class Frame:
    """One captured frame: its pixels, where they lie on the sensor and how they were taken.

    It owns its pixels: it stays valid after the next capture and after the camera closes."""

    @property
    def data(self) -> numpy.typing.NDArray[numpy.uint8]:
        """The raw mosaic: a read-only, C-contiguous (height, width) uint8 array on the frame's own
        pixels (no copy), which it keeps alive."""
    def colour(self) -> numpy.typing.NDArray[numpy.uint8]:
        """Colour by the driver's colour rule: a new (h, w, 3) RGB uint8 array, one row fewer at least
        than data; colour_origin says where its pixel (0, 0) lies in data."""
    @property
    def colour_origin(self) -> Tuple[int, int]:
        """(column, row) in data of the colour image's pixel (0, 0)."""
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def bayer_pattern(self) -> Literal["RGGB", "GRBG", "GBRG", "BGGR"]:
        """The colour sites of data's first 2 x 2 pixels, as FITS BAYERPAT names them."""
    @property
    def window(self) -> Window:
        """(x, y, width, height) on the sensor, in unbinned sensor pixels."""
    @property
    def binning(self) -> int: ...
    @property
    def exposure_ms(self) -> int: ...
    @property
    def gain(self) -> Gain:
        """(red, green, blue) gains in percent."""
    @property
    def start_utc(self) -> datetime.datetime:
        """When the exposure began, an aware datetime in UTC."""
    @property
    def sequence(self) -> int:
        """Counts the frames one Camera captured, from 1."""
    def focus_metrics(self) -> FocusMetrics:
        """How sharp the frame's stars are: found on 2 x 2 cells so the colours do not bias them,
        sizes in data's pixels."""
    def write_fits(self, path: _Path, *, colour: bool = False) -> None:
        """Writes the FITS file the korvelux tool writes: the mosaic with BAYERPAT, or with colour=True a
        cube of three planes. Never replaces a file: FileExistsError."""

class FrameStream(Iterator[Frame]):
    """The frames of Camera.frames(), in order, taken while the caller works on the last."""

    def __iter__(self) -> "FrameStream": ...
    def __next__(self) -> Frame: ...
    def close(self) -> None:
        """Ends the stream and the frame in progress."""
    def __enter__(self) -> "FrameStream": ...
    def __exit__(self, kind: Optional[type], value: Optional[BaseException], tb: Optional[TracebackType]) -> bool: ...

class Camera:
    """The camera, opened when made and closed by close() or at the end of a with block.

    Every wait for the camera runs without the interpreter lock; any thread may use it."""

    def __init__(
        self,
        simulate: bool = False,
        sim_speed: _Real = 1.0,
        sim_faults: Optional[Mapping[str, _Whole]] = None,
        library: Optional[_Path] = None,
        *,
        sim_rig: bool = False,
        sim_pointing: Optional[Tuple[_Real, _Real]] = None,
        sim_focal_length: Optional[_Real] = None,
        sim_seed: Optional[_Real] = None,
        sim_rig_settings: Optional[Mapping[str, _Real]] = None,
    ) -> None:
        """Opens the real camera, or the simulated one at sim_speed times real time with the faults
        of sim_faults, in its rig with sim_rig or any sim_ rig setting (sim_pointing (ra, dec) in
        degrees, sim_focal_length in mm, sim_seed, sim_rig_settings by name). Raises NoCamera,
        FirmwareRejected, or Error."""
    def close(self) -> None:
        """Ends frames() and any capture in progress, and closes the camera."""
    def __enter__(self) -> "Camera": ...
    def __exit__(self, kind: Optional[type], value: Optional[BaseException], tb: Optional[TracebackType]) -> bool: ...
    def reopen(self) -> None:
        """Closes and opens the camera again with the same settings."""
    @property
    def is_open(self) -> bool: ...
    @property
    def is_exposing(self) -> bool: ...
    @property
    def firmware_version(self) -> int: ...
    @property
    def frame_time_budget(self) -> float:
        """The longest capture() waits for a frame of the current settings, in seconds."""
    @property
    def simulated(self) -> bool: ...

    @property
    def exposure_ms(self) -> int:
        """The exposure in milliseconds (0 to 60000)."""
    @exposure_ms.setter
    def exposure_ms(self, value: _Whole) -> None: ...
    @property
    def gain(self) -> Gain:
        """(red, green, blue) gains in percent; set one number for all three, or three."""
    @gain.setter
    def gain(self, value: Union[_Whole, Sequence[_Whole]]) -> None: ...
    @property
    def window(self) -> Window:
        """(x, y, width, height) in unbinned sensor pixels; None sets the whole sensor."""
    @window.setter
    def window(self, value: Optional[Sequence[_Whole]]) -> None: ...
    @property
    def binning(self) -> int:
        """1 or 2."""
    @binning.setter
    def binning(self, value: _Whole) -> None: ...
    @property
    def vblank(self) -> Optional[int]:
        """Vertical blanking in sensor lines; None for the driver's default."""
    @vblank.setter
    def vblank(self, value: Optional[_Whole]) -> None: ...

    def configure(
        self,
        *,
        exposure_ms: _Whole = ...,
        gain: Union[_Whole, Sequence[_Whole]] = ...,
        window: Optional[Sequence[_Whole]] = ...,
        binning: _Whole = ...,
        vblank: Optional[_Whole] = ...,
    ) -> None:
        """Changes several settings at once; every value is checked before anything is sent."""
    def capture(self, timeout: Optional[_Real] = None) -> Frame:
        """Takes one frame. Raises FrameFailed, FrameTimedOut, Cancelled; Ctrl-C raises KeyboardInterrupt."""
    def frames(self, count: Optional[_Whole] = None, timeout: Optional[_Real] = None) -> FrameStream:
        """Frames one after another, the next exposure running while the caller works on the last; the
        stream keeps its Camera open, and ending it ends only its own exposures."""
    def cancel(self) -> None:
        """Ends every capture and frames() in progress, from any thread: each raises Cancelled."""
    def pulse(
        self,
        direction: Literal["north", "south", "east", "west"],
        ms: _Whole,
        *,
        reverse_ns: bool = False,
        reverse_ew: bool = False,
    ) -> None:
        """A guide pulse: north +Y, south -Y, west +X, east -X, as INDI and Alpaca map them."""
    def guide(self, bits: _Whole, x_ms: Optional[_Whole] = None, y_ms: Optional[_Whole] = None) -> None:
        """The camera's guide command: bit 0 +X, bit 1 -X, bit 2 +Y, bit 3 -Y; a duration per axis."""
    def stop_guide(self, x: bool = True, y: bool = True) -> None: ...
    @property
    def sim_speed(self) -> float:
        """The simulated camera's time scale."""
    @sim_speed.setter
    def sim_speed(self, value: _Real) -> None: ...
    def set_sim_fault(self, name: str, value: _Whole) -> None:
        """Switches a fault of the simulated camera on (a value) or off (0)."""
    def set_sim_rig(self, name: str, value: _Real) -> None:
        """Sets a setting of the simulated rig at once, e.g. set_sim_rig('focus_position', 50400)."""
