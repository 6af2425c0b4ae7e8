// run
// edition: 2015
// Location fields and `#[from(others = default)]` where the derive's code
// meets the most: an edition-2015 crate (where `::core` would be the crate
// root), forbidden lints, warnings denied, and error types written by a
// `macro_rules!` from its caller's tokens.
#![forbid(deprecated, unused_qualifications, nonstandard_style, unused_variables, dead_code)]
#![deny(warnings)]
extern crate morvane;

use std::panic::Location;

macro_rules! error_type {
    ($name:ident, $context:ident: $ty:ty, $at:ident: $loc:ty) => {
        #[derive(Debug, morvane::Error)]
        #[error("failed at {}", .$at)]
        pub struct $name {
            $context: $ty,
            #[from(others = default)]
            source: std::fmt::Error,
            $at: $loc,
        }
    };
}

error_type!(Stamped, _context: Vec<u8>, at: &'static Location<'static>);

#[derive(Debug, morvane::Error)]
pub enum Failure {
    #[error("io at {location}")]
    Io {
        #[from]
        source: std::io::Error,
        location: &'static Location<'static>,
    },
    #[error("parse {1:?}")]
    Parse(#[from(others = default)] std::num::ParseIntError, Option<u8>),
}

fn io() -> Result<(), Failure> {
    Err(std::io::Error::new(std::io::ErrorKind::Other, "x"))?;
    Ok(())
}

fn stamped() -> Result<(), Stamped> {
    Err(std::fmt::Error)?;
    Ok(())
}

fn main() {
    match io() {
        Err(Failure::Io { location, .. }) => assert_eq!(location.line(), 41),
        _ => panic!(),
    }
    let e = stamped().unwrap_err();
    assert_eq!(e.to_string(), format!("failed at {}:46:5", file!()));
    assert!(e._context.is_empty());
    let _ = Failure::from("z".parse::<u8>().unwrap_err());
}
