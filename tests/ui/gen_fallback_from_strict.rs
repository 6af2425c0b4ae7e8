// edition: 2015
// The conversions a failed derive stands in with, under strict lints, in
// the oldest edition, from a macro's fragments and with generics: each item
// its one error, and nothing else from the stand-ins.
#![forbid(unused, nonstandard_style, unused_qualifications)]
#![deny(warnings)]
extern crate morvane;

use std::io;

macro_rules! stamp {
    ($name:ident, $lt:lifetime, $t:ty, $u:ty) => {
        #[derive(Debug, morvane::Error)]
        pub enum $name<$lt, T: ::std::fmt::Debug> {
            #[error("first")]
            First(#[from] $t),
            #[error("second")]
            Second(#[from] $u),
            #[error("{0:z}")]
            Broken(&$lt T),
        }
    };
}

stamp!(Stamped, 'a, io::Error, Box<[T]>);

pub fn stamped<'a, T: ::std::fmt::Debug>(items: Vec<T>) -> Result<(), Stamped<'a, T>> {
    Err(io::Error::new(io::ErrorKind::Other, "x"))?;
    Err(items.into_boxed_slice())?;
    Ok(())
}

#[derive(Debug, morvane::Error)]
#[error("{}", .0)]
#[error("twice")]
pub struct Plain(#[from] Option<io::Error>);

pub fn plain() -> Result<(), Plain> {
    Err(io::Error::new(io::ErrorKind::Other, "y"))?;
    Ok(())
}

fn main() {}
