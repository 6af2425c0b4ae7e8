//! Error types of a small binary decoder, derived in a `#![no_std]` crate.

#![no_std]
#![deny(warnings)]

#[cfg(test)]
extern crate std;

use core::error::Error;
use core::fmt::{self, Write};

use morvane::{Error, Report};

#[derive(Debug, Error)]
pub enum DecodeError {
    #[error("unexpected end of input at byte {offset}")]
    Eof { offset: usize },
    #[error("bad tag {tag:#04x} at byte {}", .offset)]
    BadTag { tag: u8, offset: usize },
    #[error("invalid length")]
    Length(#[from] LengthError),
    #[error(transparent)]
    Text(#[from] core::str::Utf8Error),
    #[error(fmt = checksum_text)]
    Checksum(u32, u32),
}

fn checksum_text(want: &u32, got: &u32, f: &mut fmt::Formatter<'_>) -> fmt::Result {
    write!(f, "checksum {got:08x}, expected {want:08x}")
}

#[derive(Debug, Error)]
#[error("length {len} exceeds {max}")]
pub struct LengthError {
    pub len: usize,
    pub max: usize,
}

/// A generic wrapper: the bounds come from the fields' use.
#[derive(Debug, Error)]
#[error("frame {index}")]
pub struct FrameError<E> {
    pub index: u32,
    #[source]
    pub inner: E,
}

#[derive(Debug, Error)]
#[error("truncated stream")]
pub struct Truncated {
    pub source: Option<LengthError>,
}

#[derive(Debug, Error)]
#[error(transparent)]
pub struct Opaque(#[from] FrameError<DecodeError>);

/// Text that is no UTF-8, with where `?` converted it: a location field
/// needs no `std`, and the frame number, beside the source, starts at its
/// default.
#[derive(Debug, Error)]
#[error("frame {frame}: bad text, seen at {location}")]
pub struct TextError {
    pub frame: u32,
    #[from(others = default)]
    pub source: core::str::Utf8Error,
    pub location: &'static core::panic::Location<'static>,
}

pub fn decode_text(bytes: &[u8]) -> Result<&str, TextError> {
    let text = core::str::from_utf8(bytes)?;
    Ok(text)
}

const MAX_LEN: usize = 16;

/// Decodes one frame: a tag byte `0x01`, a length byte, that many bytes of
/// UTF-8 text, and a checksum byte (the low byte of the sum of the text).
pub fn decode_frame(bytes: &[u8]) -> Result<&str, DecodeError> {
    let tag = *bytes.first().ok_or(DecodeError::Eof { offset: 0 })?;
    if tag != 0x01 {
        return Err(DecodeError::BadTag { tag, offset: 0 });
    }
    let len = usize::from(*bytes.get(1).ok_or(DecodeError::Eof { offset: 1 })?);
    if len > MAX_LEN {
        return Err(LengthError { len, max: MAX_LEN }.into());
    }
    let text = bytes.get(2..2 + len).ok_or(DecodeError::Eof { offset: bytes.len() })?;
    let sum = text.iter().fold(0u32, |s, &b| s + u32::from(b)) & 0xff;
    let want = u32::from(*bytes.get(2 + len).ok_or(DecodeError::Eof { offset: 2 + len })?);
    if sum != want {
        return Err(DecodeError::Checksum(want, sum));
    }
    Ok(core::str::from_utf8(text)?)
}

pub fn decode_stream(bytes: &[u8], index: u32) -> Result<&str, Opaque> {
    decode_frame(bytes).map_err(|inner| FrameError { index, inner }.into())
}

/// Writes a message into a fixed buffer: nothing here allocates.
pub struct Buffer<const N: usize> {
    bytes: [u8; N],
    len: usize,
}

impl<const N: usize> Buffer<N> {
    pub const fn new() -> Self {
        Buffer { bytes: [0; N], len: 0 }
    }

    pub fn as_str(&self) -> &str {
        // Only whole `&str`s are ever copied in.
        core::str::from_utf8(&self.bytes[..self.len]).unwrap_or("")
    }
}

impl<const N: usize> Default for Buffer<N> {
    fn default() -> Self {
        Self::new()
    }
}

impl<const N: usize> Write for Buffer<N> {
    fn write_str(&mut self, s: &str) -> fmt::Result {
        let end = self.len + s.len();
        self.bytes.get_mut(self.len..end).ok_or(fmt::Error)?.copy_from_slice(s.as_bytes());
        self.len = end;
        Ok(())
    }
}

/// The error's message and its causes, joined by `": "`.
pub fn render<const N: usize>(error: &dyn Error, out: &mut Buffer<N>) -> fmt::Result {
    write!(out, "{}", Report::new(error))
}

/// The C entry of the static library, so that the decoder is linked in:
/// returns the frame's text length, or -1 with the report in `report`.
///
/// # Safety
///
/// `bytes` points to `len` readable bytes, `report` to `cap` writable ones.
#[no_mangle]
pub unsafe extern "C" fn morvane_no_std_decode(
    bytes: *const u8,
    len: usize,
    report: *mut u8,
    cap: usize,
) -> isize {
    // SAFETY: the caller's contract above.
    let input = unsafe { core::slice::from_raw_parts(bytes, len) };
    match decode_stream(input, 0) {
        Ok(text) => text.len() as isize,
        Err(e) => {
            let mut out = Buffer::<128>::new();
            let _ = render(&e, &mut out);
            let n = out.len.min(cap);
            // SAFETY: the caller's contract above; `n <= cap`.
            unsafe { core::ptr::copy_nonoverlapping(out.bytes.as_ptr(), report, n) };
            -1
        }
    }
}

#[cfg(not(test))]
#[panic_handler]
fn panic(_: &core::panic::PanicInfo<'_>) -> ! {
    loop {}
}

#[cfg(test)]
mod tests {
    use super::*;

    fn rendered(error: &dyn Error) -> std::string::String {
        let mut out = Buffer::<256>::new();
        render(error, &mut out).expect("the buffer is large enough");
        out.as_str().into()
    }

    #[test]
    fn decoding_errors_and_their_chains() {
        let cases: [(&[u8], &str); 7] = [
            (&[], "frame 0: unexpected end of input at byte 0"),
            (&[0x07], "frame 0: bad tag 0x07 at byte 0"),
            (&[0x01, 40], "frame 0: invalid length: length 40 exceeds 16"),
            (&[0x01, 3, b'a'], "frame 0: unexpected end of input at byte 3"),
            (&[0x01, 1, b'a', 0x62], "frame 0: checksum 00000061, expected 00000062"),
            // Transparent: the UTF-8 error's own message, with no line of its own.
            (&[0x01, 1, 0xff, 0xff], "frame 0: invalid utf-8 sequence of 1 bytes from index 0"),
            (&[0x01, 2, b'o', b'k', 0xda], ""),
        ];
        for (input, want) in cases {
            match decode_stream(input, 0) {
                Ok(text) => assert!(want.is_empty() && text == "ok", "{input:?} gave {text:?}"),
                Err(e) => assert_eq!(rendered(&e), want, "{input:?}"),
            }
        }
    }

    #[test]
    fn a_location_records_the_question_mark() {
        let e = decode_text(&[0xff]).unwrap_err();
        let line = include_str!("lib.rs")
            .lines()
            .position(|l| l.contains("from_utf8(bytes)?"))
            .expect("the line of the `?`");
        assert_eq!((e.location.file(), e.location.line()), (file!(), line as u32 + 1));
        assert_eq!(e.frame, 0);
        let want = std::format!(
            "frame 0: bad text, seen at {}: invalid utf-8 sequence of 1 bytes from index 0",
            e.location
        );
        assert_eq!(rendered(&e), want);
        assert_eq!(decode_text(b"ok").unwrap(), "ok");
    }

    #[test]
    fn optional_source_and_generic_source() {
        let e = Truncated { source: None };
        assert_eq!(rendered(&e), "truncated stream");
        let e = Truncated { source: Some(LengthError { len: 1, max: 0 }) };
        assert_eq!(rendered(&e), "truncated stream: length 1 exceeds 0");
        let e = FrameError { index: 3, inner: Truncated { source: None } };
        assert_eq!(rendered(&e), "frame 3: truncated stream");
    }

    #[test]
    fn the_c_entry_reports_into_the_callers_buffer() {
        let mut report = [0u8; 64];
        let input = [0x01, 2, b'o', b'k', 0xda];
        // SAFETY: both buffers are live for the call, with these lengths.
        let n = unsafe {
            morvane_no_std_decode(input.as_ptr(), input.len(), report.as_mut_ptr(), report.len())
        };
        assert_eq!(n, 2);
        let input = [0x02];
        // SAFETY: as above.
        let n = unsafe { morvane_no_std_decode(input.as_ptr(), 1, report.as_mut_ptr(), 14) };
        assert_eq!(n, -1);
        assert_eq!(&report[..14], b"frame 0: bad t", "the report is cut at the caller's capacity");
    }

    #[test]
    fn multi_line_report_and_chain() {
        let e = decode_stream(&[0x01, 40], 2).unwrap_err();
        let mut out = Buffer::<256>::new();
        write!(out, "{:#}", Report::new(&e)).unwrap();
        assert_eq!(
            out.as_str(),
            "frame 2\n\nCaused by:\n   0: invalid length\n   1: length 40 exceeds 16"
        );
        let report = Report::from(e);
        let found = report.chain().find_map(|c| c.downcast_ref::<LengthError>());
        assert_eq!(found.map(|l| l.len), Some(40));
    }

    #[test]
    fn a_full_buffer_fails_the_write() {
        let mut out = Buffer::<8>::new();
        assert!(render(&LengthError { len: 1, max: 0 }, &mut out).is_err());
    }
}
